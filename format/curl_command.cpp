/*
 * Writes a recorded request as one curl command line that can be pasted into a shell. CurlCommand
 * takes the request line, header lines, body and address from the first exchange, then looks
 * through all the exchanges for the authentication scheme to ask curl for. Text taken from the
 * record goes through ShellQuote before it joins the command, except the HTTP version, which is
 * matched against fixed words. The result is empty when there is no exchange, no request head, or
 * a NUL in the body; the last of these also fills refusal.
 */
#include "format/curl_command.h"

#include <algorithm>

#include "base/hex.h"
#include "base/text.h"
#include "http/credential_mask.h"

namespace halvorn {

std::string ShellQuote(std::string_view text) {
  const bool control = std::ranges::any_of(text, [](char c) {
    // Compared as unsigned: where char is signed, a UTF-8 byte such as 0xC3 is negative and would
    // pass for a control byte.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
  if (!control) {
    std::string out = "'";
    for (const char c : text) {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added,
      // and a new one opened: it's becomes 'it'\''s'.
      if (c == '\'')
        out += "'\\''";
      else
        out += c;
    }
    return out + "'";
  }
  // A raw CR or other control byte inside quotes is pasted as a key press
  // (CR ends the line) unless the terminal brackets the paste: written as an
  // escape, every byte arrives as it was sent.
  std::string out = "$'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\'':
        out += "\\'";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Bytes from 0x80 up go out unchanged, so UTF-8 text stays readable in this form too.
        if (byte < 0x20 || byte == 0x7f)
          out += "\\x" + ByteToHex(byte);
        else
          out += c;
    }
  }
  return out + "'";
}

namespace {

// The scheme of the first credential line in a request's head, as written.
std::string CredentialScheme(std::string_view request) {
  // Cut at the blank line, so that body text is never taken for a header line; without one, find
  // gives npos and the whole text is read.
  const TLineList head = TextToLines(request.substr(0, request.find("\r\n\r\n")));
  for (const std::string& line : head) {
    if (!IsCredentialHeaderLine(line) || !StartsWithNoCase(line, "Authorization:")) continue;
    // Upper case, because CurlCommand compares with "BASIC" and "DIGEST": "Authorization: Digest
    // username=..." gives "DIGEST".
    return UpperCase(SeparateLeft(Trim(SeparateRight(line, ":")), " "));
  }
  return {};
}

}  // namespace

std::string CurlCommand(const std::vector<TExchangeRecord>& exchanges, const std::string& username,
                        std::string* refusal) {
  if (exchanges.empty()) return {};
  const TExchangeRecord& first = exchanges.front();
  const std::string_view request(first.RequestHead);
  const TLineList head = TextToLines(request.substr(0, request.find("\r\n\r\n")));
  const std::string_view body = first.RequestBody ? std::string_view(*first.RequestBody) : std::string_view();
  if (head.empty()) return {};
  if (body.find('\0') != std::string_view::npos) {
    if (refusal) *refusal = "The body holds NUL bytes, which a shell command cannot carry; nothing was copied.";
    return {};
  }

  // "METHOD target HTTP/1.x"
  const std::string& requestLine = head.front();
  // "PROPFIND /dav/ HTTP/1.1" splits into the method PROPFIND, the target /dav/ and the version
  // HTTP/1.1. Any version but the two tested below adds no switch and leaves the choice to curl.
  const std::string method = std::string(SeparateLeft(requestLine, " "));
  const std::string afterMethod = std::string(SeparateRight(requestLine, " "));
  const std::string target = std::string(SeparateLeft(afterMethod, " "));
  const std::string version = std::string(SeparateRight(afterMethod, " "));

  std::string command = "curl";
  if (version == "HTTP/1.0")
    command += " --http1.0";
  else if (version == "HTTP/1.1")
    command += " --http1.1";
  // With -X HEAD curl would still wait for the body that Content-Length announces; --head tells it
  // that none follows.
  if (method == "HEAD")
    command += " --head";
  else
    command += " -X " + ShellQuote(method);

  for (std::size_t i = 1; i < head.size(); ++i) {
    const std::string& line = head[i];
    if (IsCredentialHeaderLine(line) || StartsWithNoCase(line, "Content-Length:")) continue;
    command += " -H " + ShellQuote(line);
  }
  // A header with nothing after its colon makes curl leave out its built-in line; an Accept line
  // of the request's own was already added above.
  command += " -H 'Accept:'";
  // What the exchanges answered with: Digest wins over a Basic line sent
  // up front, whichever request carried it.
  bool basic = false;
  bool digest = false;
  for (const TExchangeRecord& exchange : exchanges) {
    const std::string scheme = CredentialScheme(exchange.RequestHead);
    basic = basic || scheme == "BASIC";
    digest = digest || scheme == "DIGEST";
  }
  if (digest || basic) command += std::string(digest ? " --digest" : " --basic") + " --user " + ShellQuote(username);
  if (!body.empty()) command += " --data-raw " + ShellQuote(body);

  const std::string host = first.Host.find(':') != std::string::npos ? "[" + first.Host + "]" : first.Host;
  const std::string origin = std::string(first.Tls ? "https" : "http") + "://" + host + ":" + first.Port;
  if (!first.Proxy.empty()) {
    command += " --proxy " + ShellQuote("http://" + first.Proxy);
    if (!first.ProxyUser.empty()) command += " --proxy-user " + ShellQuote(first.ProxyUser);
  }
  if (target.starts_with("http://")) {  // absolute form, through a proxy
    command += " " + ShellQuote(target);
  } else if (target.starts_with('/')) {
    command += " " + ShellQuote(origin + target);
  } else {
    // A target such as "*" is no path that could follow the origin. The URL then just says where
    // to connect, and --request-target sends the target as it stands.
    command += " --request-target " + ShellQuote(target) + " " + ShellQuote(origin + "/");
  }
  return command;
}

}  // namespace halvorn
