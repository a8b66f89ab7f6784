// A chunked body, received straight into Document's buffer: the decoder
// takes the framing out where the data landed.
#include <algorithm>
#include <optional>

#include "http/chunk_decoder.h"
#include "http/httpsend.h"
#include "http/limits.h"
#include "net/body_room.h"
#include "net/pages_ahead.h"

namespace halvorn {

namespace {

// What a read asks for while the body is kept: as much as the body holds
// already, so that a small answer keeps a small buffer, within these.
constexpr std::size_t kFirstRead = 65536;
constexpr std::size_t kLargestRead = std::size_t{8} << 20;  // more than a fast connection's socket holds at once
// What a read asks for when the body is at its limit: the next size line
// says whether it goes past it.
constexpr std::size_t kFramingRead = 65536;

}  // namespace

bool THTTPSend::ReadChunkedBody(const char*& failure) {
  TChunkDecoder decoder(sock_.MaxLineLength);
  std::string& body = Document.Data;
  std::optional<TPagesAhead> ahead;
  for (;;) {
    const std::uint64_t room = passing_on_ ? kPassOnPiece : BodyRoom();
    if (decoder.DataLeft() > 0 && room == 0) return CutBody();  // cutting only shrinks: the room stays
    const std::size_t end = body.size();
    const std::size_t want = passing_on_ ? kPassOnPiece : std::clamp(end, kFirstRead, kLargestRead);
    const std::size_t ask = room == 0 ? kFramingRead : static_cast<std::size_t>(std::min<std::uint64_t>(room, want));
    const std::size_t limit = passing_on_ || room >= SIZE_MAX - end ? SIZE_MAX : end + room;
    if (end + ask + TChunkDecoder::kGuessRoom > body.capacity()) ahead.reset();  // the room is about to move
    ReserveBodyRoom(body, ask + TChunkDecoder::kGuessRoom);
    std::size_t got = 0;
    body.resize_and_overwrite(end + ask + TChunkDecoder::kGuessRoom, [&](char* base, std::size_t) {
      got = sock_.RecvParts(decoder.Plan(base, end, ask, limit), Timeout);
      const std::size_t taken = decoder.Take(base, end, got, limit);
      // What follows the last chunk stays on the connection, unread.
      if (decoder.State() == TChunkDecoder::TState::Ended) sock_.Unread(decoder.Rest(base), decoder.PendingLineEnd());
      return taken;
    });
    if (decoder.LastSize() > 0) DownloadSize = static_cast<std::int64_t>(decoder.LastSize());
    // The body so far is final: the framing is out of it.
    if (OnBodyArrived && !passing_on_) OnBodyArrived(body);
    if (!passing_on_) TPagesAhead::Follow(ahead, body, limit);
    if (passing_on_ && !PassOn()) return false;
    switch (decoder.State()) {
      case TChunkDecoder::TState::Ended:
        return true;
      case TChunkDecoder::TState::BadSize:
        failure = kBadChunkSize;
        return false;
      case TChunkDecoder::TState::LineTooLong:
        failure = kChunkLineTooLong;
        return false;
      case TChunkDecoder::TState::Reading:
        break;
    }
    if (got == 0) {
      // Cut short: of the chunk in progress only its whole pieces stay, as
      // for a body with a length; after a cancel every byte stays.
      if (!passing_on_ && decoder.DataLeft() > 0 && sock_.LastFailureKind() != TFailureKind::Cancelled) {
        const std::uint64_t piece = sock_.SendMaxChunk > 0 ? sock_.SendMaxChunk : 65536;
        body.resize(body.size() - static_cast<std::size_t>(decoder.ChunkTaken() % piece));
      }
      return false;
    }
  }
}

}  // namespace halvorn
