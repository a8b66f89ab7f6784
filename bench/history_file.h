#pragma once
// The history file the X11 benchmarks start the window with.
#include <chrono>
#include <cstdio>
#include <string>

#include "format/history_store.h"

namespace halvorn::bench {

// 500 exchanges of 207 answers with small bodies, as a week of work leaves them.
// With bodyBytes, each body is padded to about that size (the 64 MiB bound
// holds 500 of 128 KiB).
inline void WriteHistoryFile(const std::string& file, std::size_t bodyBytes = 0) {
  halvorn::THistoryStore store(file);
  for (int i = 0; i < 500; ++i) {
    halvorn::TExchangeRecord e;
    e.Started = std::chrono::system_clock::now() - std::chrono::seconds(500 - i);
    e.Method = i % 5 == 0 ? "PUT" : "PROPFIND";
    e.Url = "http://127.0.0.1:8080/dav/user" + std::to_string(i % 40) + "/item" + std::to_string(i) + "/";
    e.RequestHead = e.Method + " /dav/user" + std::to_string(i % 40) + "/item" + std::to_string(i) +
                    "/ HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nDepth: 1\r\n\r\n";
    std::string body = "<?xml version=\"1.0\"?>\n<d:multistatus xmlns:d=\"DAV:\">\n";
    for (int r = 0; r < 10; ++r)
      body += "<d:response><d:href>/dav/item" + std::to_string(r) + "</d:href><d:propstat><d:prop><d:getetag>\"" +
              std::to_string(i * 10 + r) +
              "\"</d:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>\n";
    while (body.size() < bodyBytes)
      body += "<d:response><d:href>/dav/pad" + std::to_string(body.size()) +
              "</d:href><d:status>HTTP/1.1 200 OK</d:status></d:response>\n";
    body += "</d:multistatus>\n";
    e.ResponseHead = {"HTTP/1.1 207 Multi-Status", "Content-Type: application/xml",
                      "Content-Length: " + std::to_string(body.size()), ""};
    e.BodySize = body.size();
    e.Times.Total = 3 + i % 7;
    store.Add(e, body);
  }
  if (const std::string problem = store.Save(); !problem.empty())
    std::printf("history not written: %s\n", problem.c_str());
}

}  // namespace halvorn::bench
