#include "model/parse_session.h"

#include "model/type.h"
#include "util/utf8.h"

namespace model {
namespace {

namespace ondemand = simdjson::ondemand;

// Buffers of the kept parser larger than this are given back after use.
constexpr std::size_t kKeptCapacity = 1 << 20;

struct ThreadBuffers {
  ondemand::parser parser;
  std::string padded;
};

thread_local ThreadBuffers thread_buffers;

}  // namespace

void PrepareDecoding() {
  // The first reading chooses the kernel, which builds every kernel the
  // library knows of.
  ondemand::parser parser;
  const simdjson::padded_string text(std::string_view("[0]"));
  ondemand::document document;
  (void)parser.iterate(text).get(document);
}

util::Error ReaderError(simdjson::error_code error) {
  return util::Error{std::string("json: ") + simdjson::error_message(error), util::ErrorKind::Undecodable};
}

namespace internal {

ondemand::parser& ThreadParser() { return thread_buffers.parser; }

std::string_view PaddedCopy(std::string_view text) {
  std::string& padded = thread_buffers.padded;
  padded.assign(text);
  padded.append(kJsonPadding, ' ');
  return std::string_view(padded.data(), text.size());
}

void TrimThreadParser() {
  // Keeping the buffers spares the next small answer (a configuration, a
  // probe's outcome, a stream line) its page faults. A big listing's are
  // given back at once.
  if (thread_buffers.parser.capacity() > kKeptCapacity) thread_buffers.parser = ondemand::parser();
  if (thread_buffers.padded.capacity() > kKeptCapacity) std::string().swap(thread_buffers.padded);
}

std::optional<PaddedText> MendedUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + kJsonPadding);
  bool mended = false;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      ++i;
      continue;
    }
    // Up to the string's next quote or backslash, which are ASCII: what
    // lies between is mended, byte by byte as the daemon reads it.
    std::size_t stop = text.find_first_of("\"\\", i);
    if (stop == std::string_view::npos) stop = text.size();
    mended |= util::AppendMendedUtf8(text.substr(i, stop - i), out);
    i = stop;
    if (i == text.size()) break;
    if (text[i] == '"') {
      in_string = false;
      out += '"';
      ++i;
    } else if (i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0x80) {
      out.append(text.substr(i, 2));  // an escape
      i += 2;
    } else {
      out += '\\';
      ++i;
    }
  }
  if (!mended) return std::nullopt;
  return PaddedText(std::move(out));
}

std::string WrappedScalar(std::string_view text) {
  std::string wrapped;
  wrapped.reserve(text.size() + 2);
  wrapped += '[';
  wrapped.append(text);
  wrapped += ']';
  return wrapped;
}

}  // namespace internal

}  // namespace model
