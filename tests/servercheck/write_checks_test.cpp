// The write checks against an in-memory store behind the sender: they write
// inside a scratch collection only, pass on a right store, are n/a unless
// asked for, and remove the scratch collection on the way out, a cancel
// included. And the one gate every write goes through.
#include <expat.h>

#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "base/text.h"
#include "net/cancel.h"
#include "servercheck/server_check.h"
#include "tests/servercheck/store_answer.h"

namespace halvorn {
namespace {

// Runs the server check against a WebDAV store held in memory, whose Answer takes the place of the
// network as the request's sender. WriteRequest ties a store to a request, RunServerCheck sends
// through it, and the tests then compare the verdicts with what the store logged and still holds.
// One TFault value makes the store break a chosen rule, so a test can see which check says so. The
// last test calls the write gate directly, with no store.
constexpr const char* kBase = "http://127.0.0.1:9/dav/";

// An XML element as the store reads a body: namespace, local name,
// attributes, its own text and its children.
struct TNode {
  std::string Ns, Local;
  std::vector<std::pair<std::string, std::string>> Attributes;
  std::string Text;
  std::vector<TNode> Children;
  // Goes by the local name alone, first match, null when there is none. The pointer points into
  // Children, so it lasts only as long as this node stays in place and its Children are not
  // changed.
  const TNode* Child(std::string_view local) const {
    for (const TNode& c : Children)
      if (c.Local == local) return &c;
    return nullptr;
  }
};

// Builds the tree in one pass: Open holds the path from the root to the element being read, the
// start handler adds a child to its last entry and the end handler drops that entry.
TNode ReadXml(const std::string& body) {
  struct TState {
    TNode Root;
    std::vector<TNode*> Open;
  } state;
  XML_Parser parser = XML_ParserCreateNS("UTF-8", '|');
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(
      parser,
      [](void* data, const char* name, const char** attributes) {
        auto& s = *static_cast<TState*>(data);
        // The pointers in Open stay valid although Children may reallocate: a vector grows only
        // when its owner is the innermost open element, and by then the earlier children are
        // closed and off the stack.
        TNode* n = s.Open.empty() ? &s.Root : &s.Open.back()->Children.emplace_back();
        const std::string full(name);
        // Expat joins namespace and local name with the '|' given above: "DAV:|prop" becomes
        // "DAV:" and "prop". A name in no namespace comes without a bar and leaves Ns empty.
        const std::size_t bar = full.find('|');
        n->Ns = bar == std::string::npos ? "" : full.substr(0, bar);
        n->Local = bar == std::string::npos ? full : full.substr(bar + 1);
        for (int i = 0; attributes[i] != nullptr; i += 2) n->Attributes.emplace_back(attributes[i], attributes[i + 1]);
        s.Open.push_back(n);
      },
      [](void* data, const char*) { static_cast<TState*>(data)->Open.pop_back(); });
  // Expat may hand over one run of text in several pieces, so they are appended. Text before,
  // between and after child elements ends up joined in the one Text of their parent.
  XML_SetCharacterDataHandler(parser, [](void* data, const char* text, int size) {
    auto& s = *static_cast<TState*>(data);
    if (!s.Open.empty()) s.Open.back()->Text.append(text, size);
  });
  // EXPECT, not ASSERT: ASSERT returns without a value, which a function returning TNode can't do,
  // and the parser must still be freed after a failure.
  EXPECT_EQ(XML_Parse(parser, body.data(), static_cast<int>(body.size()), 1), XML_STATUS_OK) << body;
  XML_ParserFree(parser);
  // Root is a member of a local, not a local itself, so without the move the whole tree would be
  // copied.
  return std::move(state.Root);
}

std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
  return out;
}

// The element as XML of its own: each element declares its namespace.
std::string Written(const TNode& n) {
  // An empty Ns writes xmlns="", which takes an element out of the default namespace its parent
  // declared. Without it an unqualified child would read back in the parent's namespace.
  std::string out = "<" + n.Local + " xmlns=\"" + n.Ns + "\"";
  for (const auto& [name, value] : n.Attributes) out += " " + name + "=\"" + Escaped(value) + "\"";
  out += ">" + Escaped(n.Text);
  for (const TNode& c : n.Children) out += Written(c);
  return out + "</" + n.Local + ">";
}

// What the store gets wrong, one at a time.
enum class TFault {
  // The store that keeps the rules. Each other value is compared at the one or few places in
  // TStore where it bends an answer, so a new fault needs its value here, its branch there and a
  // row in the fault table below.
  None,
  MkcolTakesBody,
  MkcolNoParent403,
  CutsLargeBodies,
  ListsNamesEncodedTwice,
  PutNoParent500,
  DeleteKeepsMembers,
  DeleteKeepsFiles,
  UnknownMethod200,
  UnknownMethod405WithoutAllow,
  Copy204ForNew,
  IgnoresOverwriteF,
  RefusesOverwriteT,
  CopyNoParent500,
  DepthZeroCopiesMembers,
  InfinityCopiesOneLevel,
  CopyDropsProperties,
  MoveKeepsSource,
  FirstPropertyOnly,
  DropsMarkup,
  DropsAttributes,
  MangelsAstral,
  LosesNullNamespace,
  NotAtomic,
  IgnoresRemove,
  KeepsFirstValue,
  NoProppatch,
};

// A WebDAV store in memory: collections, files and dead properties by path.
struct TStore {
  // Collection paths end in "/", file paths do not. Parent, Below and Remove count on it, and
  // paths are compared byte for byte as the request targets give them.
  std::set<std::string> Collections{"/dav/"};
  std::map<std::string, std::string> Files{{"/dav/a.txt", "kept"}};
  std::map<std::string, std::map<std::string, TNode>> Properties;  // by path, then "ns|local"
  std::vector<std::string> Sent;                                   // "METHOD path", in order
  int TakenNames = 0;                                              // probes of scratch names answered as taken
  std::uint32_t ScratchDeleteStatus = 0;  // set: DELETE of a scratch collection answers this and keeps it
  TFault Fault = TFault::None;

  // True for the scratch collection itself, not for what lies in it. The prefix is 19 characters
  // long, so the next "/" must be the last character: "/dav/halvorn-check-00ff/" has it at 23 of
  // 24, while a member below it has more text after 23.
  static bool IsScratch(const std::string& path) {
    return path.starts_with("/dav/halvorn-check-") && path.find('/', 19) == path.size() - 1;
  }
  static std::string Parent(const std::string& path) { return testing::ParentPath(path); }
  bool Exists(const std::string& path) const { return Collections.contains(path) || Files.contains(path); }
  // The path and everything below it.
  template <typename F>
  void Below(const std::string& path, F&& each) const {
    // The paths are gathered before the first call, because Copy's callback adds to the same
    // containers. Walking them directly could visit the fresh copies as well.
    std::vector<std::string> all;
    for (const std::string& c : Collections)
      if (c.starts_with(path)) all.push_back(c);
    for (const auto& [f, body] : Files)
      if (f.starts_with(path)) all.push_back(f);
    for (const std::string& p : all) each(p);
  }
  // Takes dead properties along with the paths, so a resource made later under the same name
  // starts without the old ones.
  void Remove(const std::string& path) {
    std::erase_if(Collections, [&](const std::string& p) { return p.starts_with(path); });
    std::erase_if(Files, [&](const auto& f) { return f.first.starts_with(path); });
    std::erase_if(Properties, [&](const auto& p) { return p.first.starts_with(path); });
  }
  // COPY of from to to, as deep as depth allows: 0 the resource, 1 its
  // members, -1 all.
  void Copy(const std::string& from, const std::string& to, int depth) {
    Below(from, [&](const std::string& p) {
      const std::string rest = p.substr(from.size());
      // The level is the number of steps below from. Every "/" in the rest counts one, and a file,
      // having no closing "/", gets one more: "sub/" and "member.txt" are level 1, "sub/deep.txt"
      // is level 2, and the source itself, with an empty rest, is 0.
      const int level = static_cast<int>(std::ranges::count(rest, '/')) + (Files.contains(p) && !rest.empty() ? 1 : 0);
      if (depth >= 0 && level > depth) return;
      if (Collections.contains(p)) Collections.insert(to + rest);
      if (Files.contains(p)) Files[to + rest] = Files.at(p);
      if (Properties.contains(p) && Fault != TFault::CopyDropsProperties) Properties[to + rest] = Properties.at(p);
    });
  }

  static std::string Name(const TNode& n) { return n.Ns + "|" + n.Local; }

  // Declares the D prefix once for the whole body. Propstat, Listed and the PROPPATCH answers use
  // D: without declaring it, so their output is well-formed only inside this wrapper.
  static std::string Multistatus(const std::string& inner) {
    return "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">" + inner + "</D:multistatus>";
  }
  static std::string Propstat(const std::string& props, int code) {
    return "<D:propstat><D:prop>" + props + "</D:prop><D:status>HTTP/1.1 " + std::to_string(code) +
           " X</D:status></D:propstat>";
  }

  // One response element for one path. resourcetype is given whether asked for or not, then the
  // named dead properties are sorted into a 200 propstat for those stored and a 404 propstat for
  // the rest. asked is null when the request names no properties.
  std::string Listed(const std::string& path, const TNode* asked) const {
    std::string href = path;
    // "%20" becomes "%2520". The search goes on three characters later, past the "%25" just
    // written, or it would find the same "%" again without end.
    if (Fault == TFault::ListsNamesEncodedTwice)
      for (std::size_t at = href.find('%'); at != std::string::npos; at = href.find('%', at + 3))
        href.replace(at, 1, "%25");
    std::string found =
        std::string("<D:resourcetype>") + (Collections.contains(path) ? "<D:collection/>" : "") + "</D:resourcetype>";
    std::string missing;
    const auto stored = Properties.find(path);
    if (asked != nullptr)
      for (const TNode& n : asked->Children) {
        // Names in DAV: are not looked up among the dead properties and go in neither propstat
        // from here.
        if (n.Ns == "DAV:") continue;
        const TNode* value = nullptr;
        if (stored != Properties.end() && stored->second.contains(Name(n))) value = &stored->second.at(Name(n));
        if (value != nullptr)
          found += Written(*value);
        else
          missing += Written(n);
      }
    return "<D:response><D:href>" + href + "</D:href>" + Propstat(found, 200) +
           (missing.empty() ? "" : Propstat(missing, 404)) + "</D:response>";
  }

  // The sender the checks talk to: it logs the request, branches on the method and changes the
  // maps as a server would. The tests read those maps and Sent after the run.
  TQueryResult Answer(const TRequest& r, const TQueryOptions& o) {
    TQueryResult a;
    if (!testing::StartAnswer(o, a)) return a;
    const std::string& path = r.Url.Target;
    // Logged only after the cancel test above, so a refused request leaves no trace in Sent.
    Sent.push_back(r.Method + " " + path);
    const auto status = [&](std::uint32_t code) { testing::SetStatus(a, code); };
    // The name asked for must be in lower case, since only the line's own name is lowered. A
    // missing header and an empty one both give "".
    const auto header = [&](std::string_view name) -> std::string {
      for (const std::string& line : r.HeaderLines)
        if (LowerCase(line.substr(0, line.find(':'))) == name) return Trim(line.substr(line.find(':') + 1));
      return {};
    };
    // Both are taken before anything changes, so PUT can still tell a new file (201) from a
    // replaced one (204).
    const bool collection = Collections.contains(path);
    const bool file = Files.contains(path);
    if (r.Method == "OPTIONS") {
      status(200);
      // SetStatus replaces all header lines, so this one has to be added after the status.
      a.HeaderLines.push_back("DAV: 1");
    } else if (r.Method == "PROPFIND") {
      // Makes the probed name exist before the lookup below, so the probe gets 207 instead of 404
      // and the run has to draw another name.
      if (IsScratch(path) && TakenNames > 0) {
        --TakenNames;
        Collections.insert(path);  // someone else's
      }
      // The comma form sets the status on the answer and then returns that answer. It is used for
      // the early exits below too.
      if (!Exists(path)) return status(404), a;
      status(207);
      // An empty body is not XML and would fail in ReadXml. The empty node used instead has no
      // "prop" child, so Listed gets null.
      const TNode asked = r.Body.empty() ? TNode{} : ReadXml(r.Body);
      std::string responses = Listed(path, asked.Child("prop"));
      // Below gives every descendant. The parent test keeps the direct members only, as Depth: 1
      // wants, and path itself is already in the list.
      if (header("depth") == "1" && collection)
        Below(path, [&](const std::string& p) {
          if (p != path && Parent(p) == path) responses += Listed(p, asked.Child("prop"));
        });
      a.Body = Multistatus(responses);
    } else if (r.Method == "MKCOL") {
      // The order decides which status wins: an existing path is 405 whatever the parent or body,
      // a missing parent is 409 even with a body, and only then does a body give 415.
      if (collection || file)
        status(405);
      else if (!Collections.contains(Parent(path)))
        status(Fault == TFault::MkcolNoParent403 ? 403 : 409);
      else if (!r.Body.empty() && Fault != TFault::MkcolTakesBody)
        status(415);
      else
        Collections.insert(path), status(201);
    } else if (r.Method == "PUT") {
      if (!Collections.contains(Parent(path))) return status(Fault == TFault::PutNoParent500 ? 500 : 409), a;
      status(file ? 204 : 201);
      // With the fault, a PUT of 1048576 bytes still answers 201 or 204 but keeps the first 65536,
      // which only a later GET can show.
      Files[path] = Fault == TFault::CutsLargeBodies ? r.Body.substr(0, 65536) : r.Body;
    } else if (r.Method == "GET") {
      if (!file) return status(404), a;
      status(200);
      a.Body = Files[path];
    } else if (r.Method == "DELETE") {
      if (!collection && !file) return status(404), a;
      // Comes before any removal, so the scratch collection stays with all it holds.
      if (IsScratch(path) && ScratchDeleteStatus != 0) return status(ScratchDeleteStatus), a;
      status(204);
      // Both faults answer 204 and differ in what stays: the first keeps a file deleted by its own
      // path, the second erases the collection's entry but leaves its members, which still answer
      // a GET.
      if (Fault == TFault::DeleteKeepsFiles && file) return a;
      if (Fault == TFault::DeleteKeepsMembers && collection) return Collections.erase(path), a;
      Remove(path);
    } else if (r.Method == "COPY" || r.Method == "MOVE") {
      // Destination is a full URL. Only its path is a key in the maps.
      const std::string to = ReadUrl(header("destination"), kRequestUrl).Target;
      if (!collection && !file) return status(404), a;
      if (!Collections.contains(Parent(to))) return status(Fault == TFault::CopyNoParent500 ? 500 : 409), a;
      // Kept for the status at the end: by then the target exists in either case, and only this
      // tells 204 from 201.
      const bool taken = Exists(to);
      const std::string overwrite = header("overwrite");
      // Only an explicit "F" refuses a taken target, so a request without the header overwrites.
      // With IgnoresOverwriteF it falls through, replaces the target and answers 204.
      if (taken && (overwrite == "F" && Fault != TFault::IgnoresOverwriteF)) return status(412), a;
      if (taken && overwrite == "T" && Fault == TFault::RefusesOverwriteT) return status(412), a;
      // The old target goes first, or its members and properties would be mixed with those of the
      // copy.
      if (taken) Remove(to);
      const std::string depth = header("depth");
      // Any Depth but "0", a missing one included, means the whole tree. The one-level fault then
      // turns -1 into 1, so "sub/deep.txt" at level 2 is left behind. MOVE passes -1 whatever the
      // header says.
      int levels = depth == "0" && Fault != TFault::DepthZeroCopiesMembers ? 0 : -1;
      if (levels < 0 && Fault == TFault::InfinityCopiesOneLevel) levels = 1;
      Copy(path, to, r.Method == "MOVE" ? -1 : levels);
      if (r.Method == "MOVE" && Fault != TFault::MoveKeepsSource) Remove(path);
      status(taken || Fault == TFault::Copy204ForNew ? 204 : 201);
    } else if (r.Method == "PROPPATCH") {
      if (Fault == TFault::NoProppatch) return status(405), a;
      if (!Exists(path)) return status(404), a;
      // changes below holds pointers into this tree, so it has to outlive them and must not be
      // altered. That is why value is a copy further down.
      const TNode update = ReadXml(r.Body);
      // Kept in document order, since a later instruction may undo an earlier one. An instruction
      // other than set counts as a remove.
      std::vector<std::pair<bool, const TNode*>> changes;  // set?, property
      for (const TNode& instruction : update.Children)
        if (const TNode* prop = instruction.Child("prop"))
          for (const TNode& p : prop->Children) changes.emplace_back(instruction.Local == "set", &p);
      // The store treats every DAV: property as protected, so one of them is enough to refuse the
      // whole update.
      const bool refused = std::ranges::any_of(changes, [](const auto& c) { return c.second->Ns == "DAV:"; });
      if (refused && Fault != TFault::NotAtomic) {
        // Nothing has been stored yet when this returns: the protected properties get 403 and the
        // others 424, failed only because of them. With NotAtomic this block is skipped and the
        // loop below stores the others.
        std::string live, others;
        for (const auto& [set, p] : changes)
          (p->Ns == "DAV:" ? live : others) += "<" + p->Local + " xmlns=\"" + p->Ns + "\"/>";
        status(207);
        a.Body = Multistatus("<D:response><D:href>" + path + "</D:href>" + Propstat(live, 403) + Propstat(others, 424) +
                             "</D:response>");
        return a;
      }
      std::string done;
      for (const auto& [set, p] : changes) {
        // Noted as done before the skips and faults below, so a property that is then lost is
        // still reported with 200 and only a later PROPFIND can show it.
        done += "<" + p->Local + " xmlns=\"" + p->Ns + "\"/>";
        if (p->Ns == "DAV:" || (Fault == TFault::LosesNullNamespace && p->Ns.empty())) continue;
        // This makes an entry even for a remove that finds nothing. Remove drops it together with
        // the path.
        auto& stored = Properties[path];
        if (!set) {
          if (Fault != TFault::IgnoresRemove) stored.erase(Name(*p));
          continue;
        }
        if (Fault == TFault::KeepsFirstValue && stored.contains(Name(*p))) continue;
        TNode value = *p;
        if (Fault == TFault::DropsMarkup) value.Children.clear();
        // Clears the attributes of the direct children only. Those of the property element and of
        // deeper elements stay.
        if (Fault == TFault::DropsAttributes)
          for (TNode& c : value.Children) c.Attributes.clear();
        // 0xF0 starts a four-byte UTF-8 sequence, so each such character outside the BMP becomes
        // one "?", as in the "? and ?" the fault table expects.
        if (Fault == TFault::MangelsAstral)
          for (std::size_t at = 0; (at = value.Text.find('\xf0', at)) != std::string::npos;)
            value.Text.replace(at, 4, "?");
        stored[Name(*p)] = std::move(value);
        if (Fault == TFault::FirstPropertyOnly) break;
      }
      // A bare 204 names no property, so the answer itself does not show what was left out.
      if (Fault == TFault::FirstPropertyOnly || Fault == TFault::NotAtomic) return status(204), a;
      status(207);
      a.Body = Multistatus("<D:response><D:href>" + path + "</D:href>" + Propstat(done, 200) + "</D:response>");
    } else if (Fault == TFault::UnknownMethod200) {
      status(200);
    } else if (Fault == TFault::UnknownMethod405WithoutAllow) {
      status(405);
    } else {
      // The right answer to a method the store does not know. The 405 above carries no Allow,
      // because SetStatus writes only the status line and Content-Length.
      status(501);
    }
    return a;
  }
};

TServerCheckRequest WriteRequest(TStore& store, const std::string& url = kBase) {
  TServerCheckRequest request;
  request.Url = ReadUrl(url, kRequestUrl);
  request.Groups = {"basic", "copy", "proppatch"};
  request.Write = true;
  // Holds the store by reference, so the store must outlive the request and each run made with it.
  request.Sender = [&store](TRequest r, const TQueryOptions& o) { return store.Answer(r, o); };
  return request;
}

// How many checks the groups that write hold.
std::size_t WriteChecks() {
  // Counted from the catalogue, so a new check in these groups needs no number changed here. The
  // three names must match the Groups set in WriteRequest.
  return static_cast<std::size_t>(std::ranges::count_if(CheckCatalogue(), [](const TCheckInfo& c) {
    const std::string group = CheckGroup(c.Id);
    return group == "basic" || group == "copy" || group == "proppatch";
  }));
}

// Everything but the three reading methods counts as a write, so a request with an unknown method
// must stay inside the scratch collection as well.
bool Writes(const std::string& sent) {
  return !sent.starts_with("OPTIONS") && !sent.starts_with("PROPFIND") && !sent.starts_with("GET");
}

// One run over a right store, with the first scratch name already taken. All checks must be Ok,
// each write must fall below the scratch path, and the store must end as it began.
TEST(WriteChecks, PassInsideAScratchCollectionOfTheirOwnAndLeaveNothing) {
  TStore store;
  store.TakenNames = 1;  // the first name drawn is someone else's
  const auto collections = store.Collections;
  const auto files = store.Files;
  TServerCheckRequest request = WriteRequest(store);
  const TServerCheckResult r = RunServerCheck(request);
  ASSERT_EQ(r.Results.size(), WriteChecks());
  for (const TCheckResult& c : r.Results) {
    EXPECT_EQ(c.Verdict.Level, TVerdictLevel::Ok) << c.Id << ": " << c.Verdict.Line();
    EXPECT_FALSE(c.Verdict.Rule.empty()) << c.Id;
  }
  ASSERT_TRUE(r.ScratchUrl.starts_with(std::string(kBase) + "halvorn-check-")) << r.ScratchUrl;
  EXPECT_FALSE(r.ScratchLeft);
  // Turns the URL into the path the store logs. kBase has 23 characters and its last 5 are
  // "/dav/", so cutting at 18 leaves "/dav/halvorn-check-...".
  const std::string scratch = r.ScratchUrl.substr(std::string(kBase).size() - 5);
  std::string taken;
  for (const std::string& sent : store.Sent) {
    const std::string path = sent.substr(sent.find(' ') + 1);
    // A probe of a scratch name that is not the run's own can only be the one answered as taken.
    if (sent.starts_with("PROPFIND /dav/halvorn-check-") && !path.starts_with(scratch)) taken = path;
    if (Writes(sent)) EXPECT_TRUE(path.starts_with(scratch)) << sent;
    EXPECT_EQ(sent.find('#'), std::string::npos) << sent;  // a fragment never goes on the wire
  }
  // The taken name was asked for and never written to; the store holds
  // just what it held, and the taken collection.
  ASSERT_FALSE(taken.empty());
  store.Collections.erase(taken);
  EXPECT_EQ(store.Collections, collections);
  EXPECT_EQ(store.Files, files);
  EXPECT_TRUE(store.Properties.empty());
  EXPECT_EQ(store.Sent.back(), "PROPFIND " + scratch);  // asked for again after the DELETE
}

// Each row gives a fault, the check that must notice it, the level and a part of the verdict text.
// With MkcolTakesBody, for instance, a MKCOL with a body passes the 415 branch and gets 201, hence
// "answers 201: expected 415". A fault may have several rows when more than one check rests on its
// rule.
TEST(WriteChecks, EachFaultOfTheStoreIsSaidByTheCheckThatHoldsItsRule) {
  const struct {
    TFault Fault;
    const char* Id;
    TVerdictLevel Level;
    const char* Words;
  } cases[] = {
      {TFault::MkcolTakesBody, "webdav.basic.mkcol-body", TVerdictLevel::Failure, "answers 201: expected 415"},
      {TFault::MkcolNoParent403, "webdav.basic.mkcol-no-parent", TVerdictLevel::Failure, "answers 403: expected 409"},
      {TFault::CutsLargeBodies, "webdav.basic.put-get-large", TVerdictLevel::Failure,
       "65536 bytes for the 1048576 PUT"},
      {TFault::ListsNamesEncodedTwice, "webdav.basic.put-get-name", TVerdictLevel::Failure,
       "lists no member named \"halvorn name \xc3\xa9.txt\""},
      {TFault::PutNoParent500, "webdav.basic.put-no-parent", TVerdictLevel::Failure, "answers 500: expected 409"},
      {TFault::DeleteKeepsMembers, "webdav.basic.delete-collection", TVerdictLevel::Failure,
       "member.txt then answers 200: expected 404"},
      {TFault::DeleteKeepsFiles, "webdav.basic.delete-fragment", TVerdictLevel::Failure,
       "fragment.txt then answers 200: expected 404"},
      {TFault::UnknownMethod200, "webdav.basic.unknown-method", TVerdictLevel::Failure, "answers 200: expected 501"},
      {TFault::UnknownMethod405WithoutAllow, "webdav.basic.unknown-method", TVerdictLevel::Failure,
       "405 without an Allow header"},
      {TFault::Copy204ForNew, "webdav.copy.resource", TVerdictLevel::Warning, "answers 204: expected 201"},
      {TFault::IgnoresOverwriteF, "webdav.copy.overwrite-false", TVerdictLevel::Failure, "answers 204: expected 412"},
      {TFault::RefusesOverwriteT, "webdav.copy.overwrite-true", TVerdictLevel::Failure, "answers 412: expected 204"},
      {TFault::IgnoresOverwriteF, "webdav.copy.move-overwrite-false", TVerdictLevel::Failure,
       "answers 204: expected 412"},
      {TFault::RefusesOverwriteT, "webdav.copy.move-overwrite-true", TVerdictLevel::Failure,
       "answers 412: expected 204"},
      {TFault::MoveKeepsSource, "webdav.copy.move-overwrite-true", TVerdictLevel::Failure,
       "copy-move-existing-source.txt then answers 200: expected 404"},
      {TFault::CopyNoParent500, "webdav.copy.missing-parent", TVerdictLevel::Failure, "answers 500: expected 409"},
      {TFault::DepthZeroCopiesMembers, "webdav.copy.depth-zero", TVerdictLevel::Failure,
       "member.txt then answers 200: expected 404"},
      {TFault::InfinityCopiesOneLevel, "webdav.copy.depth-infinity", TVerdictLevel::Failure,
       "deep.txt then answers 404 with"},
      {TFault::InfinityCopiesOneLevel, "webdav.copy.collection", TVerdictLevel::Failure, "deep.txt then answers 404"},
      {TFault::CopyDropsProperties, "webdav.copy.dead-properties", TVerdictLevel::Warning,
       "does not give the dead property"},
      {TFault::MoveKeepsSource, "webdav.copy.move-resource", TVerdictLevel::Failure,
       "copy-move-source.txt then answers 200: expected 404"},
      {TFault::MoveKeepsSource, "webdav.copy.move-collection", TVerdictLevel::Failure,
       "copy-move-tree/ then answers 207: expected 404"},
      {TFault::FirstPropertyOnly, "webdav.proppatch.set", TVerdictLevel::Failure,
       "does not give {urn:x-halvorn:check:other}other"},
      {TFault::DropsMarkup, "webdav.proppatch.markup", TVerdictLevel::Failure, "markup with the text \"\""},
      {TFault::DropsAttributes, "webdav.proppatch.markup", TVerdictLevel::Failure,
       "with the elements [urn:x-halvorn:check|part, urn:x-halvorn:check|part, urn:x-halvorn:check|inner]"},
      {TFault::MangelsAstral, "webdav.proppatch.non-bmp", TVerdictLevel::Failure, "with the text \"? and ?\""},
      {TFault::LosesNullNamespace, "webdav.proppatch.null-namespace", TVerdictLevel::Failure,
       "does not give {}unqualified"},
      {TFault::NotAtomic, "webdav.proppatch.atomic", TVerdictLevel::Failure, "answers 204: expected 207"},
      {TFault::IgnoresRemove, "webdav.proppatch.remove", TVerdictLevel::Failure,
       "still gives {urn:x-halvorn:check}plain"},
      {TFault::KeepsFirstValue, "webdav.proppatch.replace", TVerdictLevel::Failure, "with the text \"a plain value\""},
      {TFault::NoProppatch, "webdav.proppatch.set", TVerdictLevel::Failure, "answers 405: expected 207"},
      {TFault::NoProppatch, "webdav.proppatch.atomic", TVerdictLevel::NotApplicable, "PROPPATCH answers 405"},
      {TFault::NoProppatch, "webdav.copy.dead-properties", TVerdictLevel::NotApplicable, "nothing to carry"},
  };
  // A fresh store and a full run for each row, so no fault or leftover reaches the next one. All
  // but eight of the checks at most must still be Ok.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Id);
    TStore store;
    store.Fault = c.Fault;
    const TServerCheckResult r = RunServerCheck(WriteRequest(store));
    const auto found = std::ranges::find(r.Results, std::string(c.Id), &TCheckResult::Id);
    ASSERT_NE(found, r.Results.end());
    EXPECT_EQ(found->Verdict.Level, c.Level) << found->Verdict.Line();
    EXPECT_NE(found->Verdict.Text.find(c.Words), std::string::npos) << found->Verdict.Text;
    // The fault is said where its rule is and where it follows, not everywhere.
    EXPECT_GE(CountVerdicts(r.Results).Ok, static_cast<int>(WriteChecks()) - 8);
    EXPECT_FALSE(r.ScratchLeft);
  }
}

// Two ways to get no writes: the request does not ask for them, or its URL names a file. The
// checks are still all listed, each with the reason, and reads may be sent but nothing that Writes
// counts.
TEST(WriteChecks, AreNotApplicableUnlessAskedForAndInACollection) {
  const struct {
    const char* Url;
    bool Write;
    const char* Reason;
  } cases[] = {
      {kBase, false, "needs --write"},
      {"http://127.0.0.1:9/dav/a.txt", true, "the URL is not a collection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Url);
    TStore store;
    TServerCheckRequest request = WriteRequest(store, c.Url);
    request.Write = c.Write;
    const TServerCheckResult r = RunServerCheck(request);
    ASSERT_EQ(r.Results.size(), WriteChecks());
    for (const TCheckResult& result : r.Results) {
      EXPECT_EQ(result.Verdict.Level, TVerdictLevel::NotApplicable) << result.Id;
      EXPECT_TRUE(result.Verdict.Text.starts_with(c.Reason)) << result.Verdict.Text;
    }
    for (const std::string& sent : store.Sent) EXPECT_FALSE(Writes(sent)) << sent;
    EXPECT_TRUE(r.ScratchUrl.empty());
  }
}

TEST(WriteChecks, ACancelledRunStillRemovesTheScratchCollection) {
  TStore store;
  const auto collections = store.Collections;
  TServerCheckRequest request = WriteRequest(store);
  TCancelSignal cancel;
  request.Options.Cancel = &cancel;
  int reported = 0;
  // Raises the signal from inside the first report, so no second check may be reported. From then
  // on the store refuses any request that carries the raised signal, so the clean-up has to send
  // its DELETE without it.
  request.OnResult = [&](const TCheckResult&) {
    ++reported;
    cancel.Raise();
  };
  const TServerCheckResult r = RunServerCheck(request);
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(r.Failure.Kind, TFailureKind::Cancelled);
  EXPECT_FALSE(r.ScratchUrl.empty());
  EXPECT_FALSE(r.ScratchLeft);
  EXPECT_EQ(store.Collections, collections);
  // Guards the index below: size() is unsigned, and with fewer than two entries the subtraction
  // would wrap.
  ASSERT_GE(store.Sent.size(), 2u);
  // The DELETE is last but one because one more request follows it.
  EXPECT_TRUE(store.Sent[store.Sent.size() - 2].starts_with("DELETE /dav/halvorn-check-")) << store.Sent.back();
}

TEST(WriteChecks, AScratchCollectionThatStaysIsSaid) {
  TStore store;
  // Only the scratch collection's own DELETE is refused. Deletes inside it work as usual, so the
  // checks can still run.
  store.ScratchDeleteStatus = 403;
  TServerCheckRequest request = WriteRequest(store);
  const TServerCheckResult r = RunServerCheck(request);
  EXPECT_TRUE(r.ScratchLeft);
  EXPECT_TRUE(store.Collections.contains(r.ScratchUrl.substr(std::string(kBase).size() - 5)));
}

// Calls WriteRefusal with a target and header lines and looks at the reason it returns, where
// empty means the write may go. The near misses matter most: the scratch path without its closing
// "/", a longer name with the same start, another port, and ".." written plainly or
// percent-encoded.
TEST(WriteChecks, TheGateRefusesEveryWriteOutsideTheScratchCollection) {
  constexpr const char* kScratch = "http://127.0.0.1:9/dav/halvorn-check-00ff/";
  const struct {
    const char* Target;
    const char* Destination;  // "" for none
    const char* Words;        // in the refusal; "" when the write may go
  } cases[] = {
      {"http://127.0.0.1:9/dav/halvorn-check-00ff/", "", ""},
      {"http://127.0.0.1:9/dav/halvorn-check-00ff/a/b.txt", "", ""},
      {"http://127.0.0.1:9/dav/halvorn-check-00ff/x", "http://127.0.0.1:9/dav/halvorn-check-00ff/y", ""},
      {"http://127.0.0.1:9/dav/a.txt", "", "outside the scratch collection"},
      {"http://127.0.0.1:9/dav/halvorn-check-00ff", "", "outside the scratch collection"},
      {"http://127.0.0.1:9/dav/halvorn-check-00ffx/", "", "outside the scratch collection"},
      {"http://127.0.0.1:8/dav/halvorn-check-00ff/a", "", "outside the scratch collection"},
      {"http://127.0.0.1:9/dav/halvorn-check-00ff/../a.txt", "", "\"..\" segment"},
      {"http://127.0.0.1:9/dav/halvorn-check-00ff/%2e%2E/a.txt", "", "\"..\" segment"},
      {"http://127.0.0.1:9/dav/halvorn-check-00ff/..%2fa.txt", "", "hides a \"/\""},
      {"http://127.0.0.1:9/dav/halvorn-check-00ff/a?x=/dav/", "", "a byte"},
      {"http://127.0.0.1:9/dav/halvorn-check-00ff/a#/../../a.txt", "", "a byte"},
      {"http://127.0.0.1:9/dav/halvorn-check-00ff/x", "http://127.0.0.1:9/dav/halvorn-check-00ff/y#z", "a byte"},
      {"http://127.0.0.1:9/dav/halvorn-check-00ff/x", "http://127.0.0.1:9/dav/a.txt", "the Destination"},
      {"http://127.0.0.1:9/dav/halvorn-check-00ff/x", "http://127.0.0.1:9/dav/halvorn-check-00ff/./../../a",
       "the Destination"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Target) + " " + c.Destination);
    TLineList lines = {"Overwrite: F"};
    // The lower-case name, the two spaces and the Overwrite line before it make the gate find the
    // header in any case, place and spacing.
    if (*c.Destination != '\0') lines.push_back(std::string("destination:  ") + c.Destination);
    const std::string refusal = WriteRefusal(kScratch, c.Target, lines);
    // Needs a test of its own: searching for "" succeeds in any string, so a refusal would pass
    // unseen.
    if (*c.Words == '\0')
      EXPECT_EQ(refusal, "");
    else
      EXPECT_NE(refusal.find(c.Words), std::string::npos) << refusal;
  }
  // No scratch collection yet: nothing may go.
  EXPECT_FALSE(WriteRefusal("", "http://127.0.0.1:9/dav/x", {}).empty());
}

}  // namespace
}  // namespace halvorn
