#pragma once
// Pieces every report shares, the command line's and the window's: a
// verdict's mark, server text made safe for a line of its own, and an
// exchange or a failure as JSON, credentials masked.
#include <string>
#include <string_view>
#include <utility>

#include "discovery/discovery.h"
#include "format/json_writer.h"
#include "http/exchange.h"

namespace halvorn {

// "ok", "WARNING", "FAILURE" or "n/a": a verdict's mark at the start of a line.
std::string VerdictMark(TVerdictLevel level);

// Server text on a line of its own kind: a control byte shows as "\XX", so
// that no line break or terminal sequence a server sends can start a verdict
// or a collection line of its own making.
std::string Shown(std::string_view text);

// The request an exchange sent: its head's lines, credentials masked, and its body.
std::pair<TLineList, std::string_view> MaskedRequestParts(const TExchangeRecord& exchange);
// A request head as sent (a tunnel's CONNECT), split the same way.
std::pair<TLineList, std::string_view> MaskedRequestParts(std::string_view request);

// The phases of an exchange's times, by their JSON names.
struct TExchangePhase {
  const char* Name;
  double TExchangeTimes::*Time;
};
inline constexpr TExchangePhase kExchangePhases[] = {
    {"name_lookup", &TExchangeTimes::NameLookup},
    {"connect", &TExchangeTimes::Connect},
    {"tls_handshake", &TExchangeTimes::TlsHandshake},
    {"request_written", &TExchangeTimes::RequestWritten},
    {"first_byte", &TExchangeTimes::FirstByte},
    {"last_byte", &TExchangeTimes::LastByte},
    {"total", &TExchangeTimes::Total},
};

// The lines as a JSON array of strings.
void WriteLineArray(TJsonWriter& json, const TLineList& lines);

// The kind's name in JSON ("host-not-found"); "none" for None.
std::string FailureName(TFailureKind kind);

// A failure as {"kind", "text"}; null for none.
void WriteFailure(TJsonWriter& json, const TFailure& failure);

// One exchange as a JSON object (credentials masked).
void WriteExchange(TJsonWriter& json, const TExchangeRecord& exchange);

}  // namespace halvorn
