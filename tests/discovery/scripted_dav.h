/*
 * Builds the XML answers a scripted server gives to a discovery walk, runs the walk and picks
 * verdicts out of its result. The answer helpers nest: a principal or home set goes into a
 * multistatus body, and that into a 207 response. A test scripts these answers, calls Walk on the
 * server's address and asks VerdictOf about the steps.
 */
#pragma once
// Answers of a CardDAV/CalDAV server for scripted servers, and the walk run
// against them with a short time-out.
#include <string>
#include <vector>

#include "discovery/discovery.h"
#include "tests/fixtures/scripted_answers.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn {

// The arguments go in as raw XML under the prefixes d and c; more takes whole further responses.
inline std::string Multistatus(const std::string& href, const std::string& props, const std::string& more = "") {
  return "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\">"
         "<d:response><d:href>" +
         href + "</d:href><d:propstat><d:prop>" + props +
         "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>" + more + "</d:multistatus>";
}

inline std::string Found(const std::string& body) {
  return Answer("207 Multi-Status", "Content-Type: application/xml\r\n", body);
}

inline std::string PrincipalAt(const std::string& href) {
  return Found(Multistatus("/", "<d:current-user-principal><d:href>" + href + "</d:href></d:current-user-principal>"));
}

inline std::string HomeAt(const std::string& principal, const std::string& home) {
  return Found(
      Multistatus(principal, "<c:addressbook-home-set><d:href>" + home + "</d:href></c:addressbook-home-set>"));
}

inline TDiscoveryResult Walk(const std::string& url, bool credentials = false) {
  TDiscoveryRequest request;
  request.Url = url;
  request.Timeout = 3000;
  if (credentials) {
    request.AuthEnabled = true;
    request.Username = "user";
    request.Password = "wrong";
  }
  return RunDiscovery(request);
}

// The first verdict of the step whose question holds the text, with its level.
inline const TVerdict* VerdictOf(const TDiscoveryResult& r, const std::string& question, TVerdictLevel level) {
  // A matching step without that level is passed over for a later one, and null means none had it.
  // The pointer leads into r, which has to outlive it.
  for (const TDiscoveryStep& s : r.Steps)
    if (s.Question.find(question) != std::string::npos)
      for (const TVerdict& v : s.Verdicts)
        if (v.Level == level) return &v;
  return nullptr;
}

}  // namespace halvorn
