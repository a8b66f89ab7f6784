#include "cli/cert_report.h"

#include "cli/json.h"
#include "cli/report.h"

namespace halvorn::cli {

namespace {

void AppendGroup(std::string& out, const char* heading, const TLineList& lines) {
  out += heading;
  out += '\n';
  for (const std::string& line : lines) out += line.empty() ? "\n" : "  " + line + "\n";
}

// "Connection Type" -> "connection_type".
std::string FieldName(std::string_view label) {
  std::string name;
  for (const char c : label) {
    if (c >= 'A' && c <= 'Z') name += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) name += c;
    else name += '_';
  }
  return name;
}

void WriteLines(TJsonWriter& json, const TLineList& lines) {
  json.BeginArray();
  for (const std::string& line : lines) json.String(line);
  json.EndArray();
}

}  // namespace

std::string CertText(const TCertViewerContent& content) {
  std::string out = "Issued To: " + content.PeerName + "\n";
  AppendGroup(out, "Subject:", content.SubjectLines);
  AppendGroup(out, "Issued By:", content.IssuerLines);
  AppendGroup(out, "Cipher Details:", content.CipherLines);
  out += '\n';
  out += LinesToText(TextToLines(content.CertificateText));
  return out;
}

std::string CertJson(const std::string& url, const TCertViewerContent& content) {
  TJsonWriter json;
  json.BeginObject().Key("url").String(MaskUrlPassword(url)).Key("issued_to").String(content.PeerName);
  json.Key("subject");
  WriteLines(json, content.SubjectLines);
  json.Key("issued_by");
  WriteLines(json, content.IssuerLines);
  json.Key("cipher_details");
  WriteLines(json, content.CipherLines);
  for (const std::string& line : content.CipherLines) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    json.Key(FieldName(std::string_view(line).substr(0, colon))).String(line.substr(colon + 2));
  }
  json.Key("certificate").String(LinesToText(TextToLines(content.CertificateText)));
  json.EndObject();
  return json.Text() + "\n";
}

}  // namespace halvorn::cli
