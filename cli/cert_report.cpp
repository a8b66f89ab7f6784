/*
 * Renders the content of a certificate check as plain text or as JSON, both built whole in memory
 * from the same TCertViewerContent. The text side passes each headed block through AppendGroup.
 * The JSON side feeds a single TJsonWriter, so the order of the calls is the order of the fields.
 * Only the JSON carries the URL, and it goes through MaskUrlPassword first.
 */
#include "cli/cert_report.h"

#include "cli/report.h"
#include "format/json_writer.h"

namespace halvorn::cli {

namespace {

void AppendGroup(std::string& out, const char* heading, const TLineList& lines) {
  out += heading;
  out += '\n';
  // An empty line gets no indent, so it leaves no trailing spaces.
  for (const std::string& line : lines) out += line.empty() ? "\n" : "  " + line + "\n";
}

// "Connection Type" -> "connection_type".
std::string FieldName(std::string_view label) {
  std::string name;
  for (const char c : label) {
    // Works byte by byte and does not merge underscores: "Key (bits)" gives "key__bits_".
    if (c >= 'A' && c <= 'Z')
      name += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      name += c;
    else
      name += '_';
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
  // front() needs a chain that is not empty. This takes entry 0, which is why the loop further
  // down starts at 1; with one entry or none that loop adds nothing.
  if (!content.Chain.empty()) AppendGroup(out, "Certificate:", content.Chain.front().Lines());
  AppendGroup(out, "Cipher Details:", content.CipherLines);
  for (std::size_t i = 1; i < content.Chain.size(); ++i)
    AppendGroup(out, ("Sent along, " + std::to_string(i) + ": " + content.Chain[i].Subject).c_str(),
                content.Chain[i].Lines());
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
    // Only the first ": " splits the line, so a value may hold further colons; a line without one
    // stays in the array above and gets no field of its own.
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    json.Key(FieldName(std::string_view(line).substr(0, colon))).String(line.substr(colon + 2));
  }
  json.Key("certificate").String(LinesToText(TextToLines(content.CertificateText)));
  json.Key("chain").BeginArray();
  for (const TCertSummary& cert : content.Chain) {
    json.BeginObject().Key("subject").String(cert.Subject).Key("issuer").String(cert.Issuer);
    json.Key("not_before").String(cert.NotBefore).Key("not_after").String(cert.NotAfter);
    json.Key("days_left").Integer(cert.DaysLeft).Key("validity").String(cert.ValidityWords);
    json.Key("alt_names");
    WriteLines(json, cert.AltNames);
    json.Key("public_key").String(cert.PublicKey).Key("signature_algorithm").String(cert.SignatureAlgorithm);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return json.Text() + "\n";
}

}  // namespace halvorn::cli
