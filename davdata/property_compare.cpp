// Exact matches are taken first and in order, so that a property repeated
// (two EMAILs) pairs with its own copy, and only what is left is called
// changed: a server that rewrote one of two EMAILs is named for that one.
#include "davdata/property_compare.h"

#include <algorithm>
#include <deque>
#include <map>

#include "base/text.h"

namespace halvorn {

namespace {

// The property as compared: what a server may write otherwise is put one way.
std::string Key(const TContentLine& line) {
  std::map<std::string, std::vector<std::string>> params;
  for (const TContentParam& p : line.Params) {
    std::vector<std::string>& values = params[p.Name];
    values.insert(values.end(), p.Values.begin(), p.Values.end());
  }
  std::string key = UpperCase(line.Group) + '\0' + line.Name + '\0';
  for (auto& [name, values] : params) {
    if (name == "TYPE") {
      for (std::string& v : values) v = UpperCase(v);
      std::sort(values.begin(), values.end());
    }
    key += name + '=';
    for (const std::string& v : values) key += v + '\x01';
    key += '\0';
  }
  return key + '\0' + line.Value;
}

std::string GroupAndName(const TContentLine& line) { return UpperCase(line.Group) + '\0' + line.Name; }

std::string At(const TContentLine& line) {
  return "line " + std::to_string(line.Line) + ": " + DescribeContentLine(line);
}

}  // namespace

TPropertyCompare CompareProperties(const std::vector<TContentLine>& sent, const std::vector<TContentLine>& got) {
  TPropertyCompare result;
  std::map<std::string, std::deque<std::size_t>> unmatchedGot;
  for (std::size_t j = 0; j < got.size(); ++j) unmatchedGot[Key(got[j])].push_back(j);
  std::vector<bool> gotUsed(got.size(), false);
  std::vector<std::size_t> sentLeft;
  std::size_t lastMatch = 0;
  bool anyMatch = false;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    auto it = unmatchedGot.find(Key(sent[i]));
    if (it == unmatchedGot.end() || it->second.empty()) {
      sentLeft.push_back(i);
      continue;
    }
    const std::size_t j = it->second.front();
    it->second.pop_front();
    gotUsed[j] = true;
    if (anyMatch && j < lastMatch) result.Reordered = true;
    lastMatch = j;
    anyMatch = true;
    if (sent[i].Raw != got[j].Raw) result.Refolded = true;
  }
  // What is left on both sides, paired by group and name in order.
  std::map<std::string, std::deque<std::size_t>> gotLeft;
  for (std::size_t j = 0; j < got.size(); ++j)
    if (!gotUsed[j]) gotLeft[GroupAndName(got[j])].push_back(j);
  for (std::size_t i : sentLeft) {
    auto it = gotLeft.find(GroupAndName(sent[i]));
    if (it == gotLeft.end() || it->second.empty()) {
      result.Lost.push_back(At(sent[i]));
      continue;
    }
    const std::size_t j = it->second.front();
    it->second.pop_front();
    gotUsed[j] = true;
    result.Changed.push_back(At(sent[i]) + " came back as " + DescribeContentLine(got[j]) + " (line " +
                             std::to_string(got[j].Line) + ")");
  }
  for (std::size_t j = 0; j < got.size(); ++j)
    if (!gotUsed[j]) result.Added.push_back(At(got[j]));
  return result;
}

}  // namespace halvorn
