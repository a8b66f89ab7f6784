#pragma once
// A blocking TCP client socket with a line-and-block reader. Every wait for
// incoming data is bounded by the caller's time-out, and every wait at all
// (looking up, connecting, sending, receiving) by the Deadline when one is
// set; the cancel signal ends any of them. Errors are values: LastError() is 0 after success, the system's
// error number otherwise, or one of the negative codes of our own below
// (-2 after a failed TLS handshake). The layers above read LastFailure(): a
// kind and words, never the code.
#include <sys/uio.h>
#include <cerrno>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct addrinfo;

#include "net/cancel.h"
#include "net/custom_ssl.h"
#include "net/deadline.h"
#include "net/failure.h"
#include "net/progress.h"
#include "net/resolver.h"

namespace halvorn {

// Error codes the readers report (and kErrCancelled, net/cancel.h).
constexpr int kErrTimedOut = ETIMEDOUT;    // nothing arrived in time
constexpr int kErrConnReset = ECONNRESET;  // the peer closed the connection
constexpr int kErrHandshake = -2;          // the TLS handshake failed
constexpr int kErrHostNotFound = -3;       // the host name did not resolve: no system number says so
constexpr int kErrLineTooLong = ENOBUFS;   // a line grew past MaxLineLength

class TTCPBlockSocket {
 public:
  TTCPBlockSocket();  // carries a base TCustomSSL (no cryptography)
  ~TTCPBlockSocket();
  TTCPBlockSocket(const TTCPBlockSocket&) = delete;
  TTCPBlockSocket& operator=(const TTCPBlockSocket&) = delete;

  void SetSSL(std::unique_ptr<TCustomSSL> plugin);  // the socket owns its plug-in
  TCustomSSL& SSL();

  // Kernel buffer sizes applied when the OS socket is created; 0 keeps the system's.
  int SizeRecvBuffer = 0;
  int SizeSendBuffer = 0;
  // Largest piece one receive-n-bytes step or one TLS write handles.
  std::size_t SendMaxChunk = 65536;
  // Longest line RecvString takes in, line end excluded; 0 for no limit.
  std::size_t MaxLineLength = 0;
  // When set, connecting, every wait for the peer and every read and send
  // (waiting or not) end early with kErrCancelled once the signal is raised
  // (from any thread); bytes already buffered are still handed out.
  const TCancelSignal* Cancel = nullptr;
  // When set, the socket reports its phase and the bytes it has moved.
  TNetProgress* Progress = nullptr;
  // When set, no wait runs past it: it then ends with kErrTimedOut.
  TDeadline Deadline{};
  // A wait of timeout_ms (< 0: without limit) cut to the Deadline; for the
  // TLS plug-in's own waits too.
  int WaitLimit(int timeout_ms) const { return WaitWithin(Deadline, timeout_ms); }
  // Set by SendString when it stopped because the peer answered, reset or
  // closed while data was still going out (LastError() then EPIPE or
  // ECONNRESET, or 0): what came is to be read, not the rest sent.
  bool PeerSpokeWhileSending = false;

  // With "0.0.0.0" (or empty) and port "0" this does nothing; otherwise it
  // creates the OS socket for that address and binds it.
  void Bind(const std::string& ip, const std::string& port);
  // Resolves (IPv4 preferred, through net/resolver), creates the OS socket
  // if needed, connects.
  void Connect(const std::string& host, const std::string& port);
  void ClientHandshake();  // LastError() 0 on success, -2 on failure
  // Closes the connection (shutting TLS down first when it is on); never fails.
  void CloseSocket();
  // Takes over an already connected descriptor (socket pairs in tests and fuzzing).
  void Adopt(int fd);

  // When each step of the connection happened and how much moved, for the
  // transport's record of an exchange. Connect starts it afresh.
  struct TActivity {
    using TTime = std::chrono::steady_clock::time_point;
    TTime Resolved, Connected, Handshaken, LastSent, FirstReceived, LastReceived;
    std::uint64_t Connects = 0;  // successful connects over the socket's life
    std::uint64_t BytesSent = 0, BytesReceived = 0;
  };
  TActivity Activity;

  bool IsOpen() const { return fd_ >= 0; }
  int Socket() const { return fd_; }
  int LastError() const { return last_error_; }
  // What the last error means: its kind (None after success) and, for
  // LastFailure, its words; timeoutMs names the wait that ran out.
  TFailureKind LastFailureKind() const;
  TFailure LastFailure(int timeoutMs) const;
  void ResetLastError() { last_error_ = 0; }

  // Whether data or an end-of-connection waits, within the time-out (0: no wait).
  bool CanRead(int timeout_ms);

  // The next line without its line end. CR, LF, CR LF and LF CR each end a
  // line; a line end split across two arrivals counts once. An empty line
  // ended by LF, and any line when lf_final is set, ends at its LF: a CR after
  // it is the next data's own. On time-out "" with kErrTimedOut, on close
  // before a line end "" with kErrConnReset; unterminated data stays
  // buffered. A line longer than MaxLineLength gives "" with kErrLineTooLong
  // (kind BadResponse), and what was buffered is dropped.
  std::string RecvString(int timeout_ms, bool lf_final = false);
  // The same for lines that only LF ends, with the line end kept: the line
  // goes up to and includes its LF, and a CR anywhere is the line's own byte.
  // MaxLineLength counts the bytes before the LF.
  std::string RecvLfLine(int timeout_ms);
  // What is received and not yet read: after a failed RecvLfLine, the start
  // of a line whose end never came.
  std::string_view Unconsumed() const { return std::string_view(buffer_).substr(buffer_pos_); }
  // Appends what is buffered or, failing that, what arrives in one read after
  // waiting up to the time-out; at most max_bytes (> 0) either way.
  // kErrConnReset on close, kErrTimedOut on time-out.
  void RecvPacketInto(std::string& dest, int timeout_ms, std::size_t max_bytes = SIZE_MAX);
  // Appends what is buffered or, failing that, what arrives in one read
  // after waiting up to the time-out, but never more than max bytes: for a
  // reader that passes data on as it comes. kErrConnReset on close,
  // kErrTimedOut on time-out.
  void RecvAtMostInto(std::string& dest, std::size_t max, int timeout_ms);
  // Appends exactly count bytes, in pieces of SendMaxChunk; a piece is
  // appended only once complete, and the first error stops the reading.
  // After a cancel every byte read so far stays appended.
  // Bytes that arrive after the count stay buffered for the next read.
  // arrived, when set, sees all of dest's bytes so far after each read; it
  // must not throw.
  void RecvBytesInto(std::string& dest, std::uint64_t count, int timeout_ms,
                     const std::function<void(std::string_view)>& arrived = {});

  // Fills parts in order with what is buffered or, failing that, what
  // arrives in one read after waiting up to the time-out (a scatter read),
  // and returns the byte count: a reader that knows where each byte belongs
  // lays out the parts so that they land in place. 0 with the error set:
  // kErrConnReset on close, kErrTimedOut on time-out.
  std::size_t RecvParts(std::span<const iovec> parts, int timeout_ms);
  // Gives back bytes a reader took past its end: they are the next ones read.
  // pending_line_end: the second half of a line end that a next arrival may
  // still bring, as RecvString leaves it.
  void Unread(std::string_view bytes, char pending_line_end = 0);

  // Sends all of data unless the peer answers, resets or closes first
  // (PeerSpokeWhileSending), or the deadline or the cancel signal ends the wait.
  void SendString(std::string_view data);

 private:
  bool CreateSocket(int family);
  // Connects the socket created for a, waiting beside the cancel signal.
  int ConnectTo(const TResolvedAddress& a);
  // One wait while sending: 1 to go on, 0 when the peer spoke, -1 with the error set.
  int WaitWritable();
  void ReportPhase(TNetPhase phase) {
    if (Progress) Progress->SetPhase(phase);
  }
  // Waits for data; false with the error set on time-out or poll failure.
  bool WaitReadable(int timeout_ms);
  // One read into dest, waiting up to the time-out when nothing is there yet;
  // returns the byte count, or 0 with the error set.
  std::size_t Receive(char* dest, std::size_t size, int timeout_ms);
  // The same into several parts, in order.
  std::size_t ReceiveParts(const iovec* parts, int count, int timeout_ms);
  // Fills the line buffer with one read; false with the error set.
  bool FillBuffer(int timeout_ms);
  void DropPendingLineEnd(char* data, std::size_t& size);
  enum class TLineEnds { Any, LfFinal, LfOnly };
  std::string RecvLine(int timeout_ms, TLineEnds ends);
  std::size_t TakeBuffered(char* dest, std::size_t size);

  int fd_ = -1;
  int last_error_ = 0;
  std::unique_ptr<TCustomSSL> ssl_;
  std::string buffer_;          // received, not yet consumed
  std::size_t buffer_pos_ = 0;  // consumed prefix of buffer_
  char skip_next_ = 0;          // second half of a line end that may start the next data
};

}  // namespace halvorn
