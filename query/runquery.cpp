// RunQuery: one query, pre-emptive Basic credentials, at most one Digest retry.
#include <openssl/evp.h>

#include "http/httpsend.h"
#include "query/digest.h"
#include "query/query.h"

namespace halvorn {

namespace {

// Base64 with the standard alphabet, padded, no line breaks.
std::string Base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

void AppendLines(TLineList& to, const TLineList& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

void RunQuery(HTTPrequestType request, std::uint32_t& statusCode, std::string& statusText,
              TLineList& bodyLines, TLineList& headerLines) {
  TQueryOutcome outcome;
  RunQuery(request, outcome, TQueryControl());
  if (!outcome.Answered) return;
  statusCode = outcome.StatusCode;
  statusText = std::move(outcome.StatusText);
  AppendLines(headerLines, outcome.HeaderLines);
  bodyLines = TextToLines(outcome.Body);
}

void RunQuery(const HTTPrequestType& request, TQueryOutcome& outcome, const TQueryControl& control) {
  const TCatalogueQuery query = CatalogueQuery(request.QueryIndex, request.CustomLines);
  THTTPSend first;
  THTTPSend retry;  // for the Digest answer; both exchanges send the same request
  for (THTTPSend* http : {&first, &retry}) {
    http->Timeout = control.Timeout;
    http->Sock().Cancel = control.Cancel;
    http->Sock().Progress = control.Progress;
  }
  outcome.Timeout = control.Timeout;

  if (!query.BodyLines.empty()) {
    const std::string body = LinesToText(query.BodyLines);
    for (THTTPSend* http : {&first, &retry}) {
      http->Document.Write(body);
      http->MimeType = kQueryBodyMimeType;
    }
  }
  for (THTTPSend* http : {&first, &retry}) AppendLines(http->Headers, query.HeaderLines);
  if (request.AuthEnabled)
    first.Headers.push_back("Authorization: Basic " + Base64(request.Username + ":" + request.Password));

  if (!first.PerformRequest(query.Method, request.URL)) {
    outcome.Error = first.Sock().LastError();
    if (outcome.Error == kErrHandshake) outcome.ErrorDetail = first.Sock().SSL().LastErrorDesc();
    return;
  }

  bool retryCounts = false;
  if (first.ResultCode == 401 && request.AuthEnabled) {
    const std::int32_t challenge = FindHeaderLine("WWW-Authenticate", first.Headers, 0);
    if (challenge >= 0) {
      const std::string& line = first.Headers[static_cast<std::size_t>(challenge)];
      if (UpperCase(AuthScheme(line)) == "DIGEST") {
        // The transport writes the method in upper case; the answer must hash
        // the method the server sees, or a custom "propfind" never gets in.
        const std::string answer = DigestAuthorization(line, UpperCase(query.Method), request);
        if (!answer.empty()) {
          retry.Headers.push_back("Authorization: Digest " + answer);
          retryCounts = retry.PerformRequest(query.Method, request.URL) && retry.ResultCode != 401;
        }
      }
    }
  }

  THTTPSend& counts = retryCounts ? retry : first;
  outcome.Answered = true;
  outcome.StatusCode = static_cast<std::uint32_t>(counts.ResultCode);
  outcome.StatusText = counts.ResultString;
  AppendLines(outcome.HeaderLines, first.Headers);
  if (retryCounts) AppendLines(outcome.HeaderLines, retry.Headers);
  outcome.Body = std::move(counts.Document.Data);
}

}  // namespace halvorn
