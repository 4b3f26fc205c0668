#include "job_line.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "simd.h"

namespace effreport {
namespace {

constexpr std::size_t kJobFields = 10;
constexpr std::size_t kJobLineFields = 8;

// std::popcount without a library call where the target lacks the
// instruction (baseline x86-64).
constexpr int PopCount(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

// Where the first ten words of a line begin and end.
struct WordSpans {
  std::size_t begin[kJobFields];
  std::size_t end[kJobFields];
};

JobFields FieldsOf(std::string_view line, const WordSpans& w) {
  // (Both ends lie within the line: no checked substr needed.)
  const auto word = [&](std::size_t k) {
    return std::string_view(line.data() + w.begin[k], w.end[k] - w.begin[k]);
  };
  // The eighth word, AveRSS, is not read.
  return {word(0), word(1), word(2), word(3), word(4), word(5), word(6), word(8), word(9)};
}

// The words of any line; a word the line does not supply is empty.
WordSpans SplitWords(std::string_view line) {
  WordSpans words{};
  std::size_t found = 0;
  bool in_word = false;
  std::uint64_t carry = 1;  // the position before the line is a separator
  ForEachChunkMask<ByteClass::kWord>(line, [&](std::size_t offset, std::uint64_t sep, std::uint64_t) {
    const std::uint64_t previous = (sep << 1) | carry;
    carry = sep >> 63;
    // Word starts follow a separator, word ends are separators after a
    // non-separator; they alternate, so one mask holds both.
    std::uint64_t edges = sep ^ previous;
    for (; edges != 0; edges &= edges - 1) {
      const std::size_t at = offset + static_cast<std::size_t>(std::countr_zero(edges));
      (in_word ? words.end : words.begin)[found] = at;
      found += in_word ? 1 : 0;
      in_word = !in_word;
      if (found == kJobFields) return false;
    }
    return true;
  });
  if (in_word && found < kJobFields) words.end[found] = line.size();
  return words;
}

// Appends offset + the position of each set bit of `mask` at `out`.
std::size_t* PutBitPositions(std::size_t* out, std::size_t offset, std::uint64_t mask) {
  for (; mask != 0; mask &= mask - 1) *out++ = offset + static_cast<std::size_t>(std::countr_zero(mask));
  return out;
}

// Where a piece ends and its text with it.
struct PieceEnds {
  std::size_t length = 0;  // 0: the window holds no whole piece
  std::size_t text = 0;
};

// The piece's ends, its text cut at `stop` (npos: no line feed or NUL seen).
PieceEnds EndsOf(std::string_view window, std::size_t stop, bool whole) {
  if (stop == std::string_view::npos) return {whole ? window.size() : 0, window.size()};
  if (window[stop] == '\n') return {stop + 1, stop};
  // A NUL ends the text; the piece goes on to its line feed.
  const std::size_t line_feed = window.find('\n', stop);
  if (line_feed != std::string_view::npos) return {line_feed + 1, stop};
  return {whole ? window.size() : 0, stop};
}

// The piece's end and, when its text has ten words (or, with kJobLines,
// eight), where they are, in one pass: the word starts and ends of each
// chunk kept and counted. `general` is set for windows longer than the
// report's pieces, and for vertical tabs or form feeds, where words and
// fields differ.
template <bool kJobLines>
PieceEnds FindWords(std::string_view window, bool whole, WordSpans& words, std::size_t& count,
                    bool& general) {
  constexpr std::size_t kKeptChunks = 16;
  std::array<std::uint64_t, kKeptChunks> starts;
  std::array<std::uint64_t, kKeptChunks> ends;
  std::size_t chunks = 0;
  std::size_t stop = std::string_view::npos;
  std::uint64_t carry = 1;  // the position before the piece is a separator
  count = 0;
  general = window.size() > 64 * kKeptChunks;
  if (general) return EndsOf(window, window.find_first_of(std::string_view("\n\0", 2)), whole);
  general = ForEachChunkMask<ByteClass::kWord, true>(
      window, [&](std::size_t offset, std::uint64_t sep, std::uint64_t stops) {
        if (stops != 0) {
          // The text ends here: from here on all is separator.
          stop = offset + static_cast<std::size_t>(std::countr_zero(stops));
          sep |= ~std::uint64_t{0} << std::countr_zero(stops);
        }
        const std::uint64_t previous = (sep << 1) | carry;
        carry = sep >> 63;
        starts[chunks] = ~sep & previous;
        ends[chunks] = sep & ~previous;
        count += static_cast<std::size_t>(PopCount(starts[chunks++]));
        return stop == std::string_view::npos;
      });
  const PieceEnds piece = EndsOf(window, stop, whole);
  if (piece.length == 0 || general) return piece;
  if (count != kJobFields && !(kJobLines && count == kJobLineFields)) return piece;
  // As many starts as words; as many ends, or one fewer when the last word
  // ends the text.
  words.end[(kJobLines ? count : kJobFields) - 1] = piece.text;
  std::size_t* next_begin = words.begin;
  std::size_t* next_end = words.end;
  for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
    next_begin = PutBitPositions(next_begin, 64 * chunk, starts[chunk]);
    next_end = PutBitPositions(next_end, 64 * chunk, ends[chunk]);
  }
  return piece;
}

// A line of eight fields, at `w`: AveRSS and MaxRSS blank. Whose JobID
// holds no ".", the job line, read with no memory used, as kJob; any other,
// a step without memory, as kStep.
[[gnu::noinline]] LineResult ReadJobLine(std::string_view text, const WordSpans& w, JobRecord* record,
                                         std::string* err) {
  const auto word = [&](std::size_t k) {
    return std::string_view(text.data() + w.begin[k], w.end[k] - w.begin[k]);
  };
  if (word(0).find('.') != std::string_view::npos) {
    record->job_id = word(0);
    record->state = {};
    return LineResult::kStep;
  }
  const JobFields fields{word(0), word(1), word(2), word(3), word(4), word(5), word(6), "0K", word(7)};
  return ReadRecord(fields, kJobLineRules, record, err) ? LineResult::kJob : LineResult::kFailed;
}

}  // namespace

int CountFields(std::string_view line) {
  int count = 0;
  std::uint64_t carry = 1;  // the position before the line is a separator
  ForEachChunkMask<ByteClass::kField>(line, [&](std::size_t, std::uint64_t sep, std::uint64_t) {
    count += PopCount(~sep & ((sep << 1) | carry));
    carry = sep >> 63;
    return true;
  });
  return count;
}

namespace {

// ReadJobPiece for one setting of `job_lines`, each made on its own.
template <bool kJobLines>
[[gnu::flatten]] JobPiece ReadPiece(std::string_view window, bool whole, JobRecord* record,
                                    std::string* err) {
  WordSpans words;
  std::size_t count = 0;
  bool general = false;
  const PieceEnds piece = FindWords<kJobLines>(window, whole, words, count, general);
  if (piece.length == 0) return {0, LineResult::kNoRow};
  const std::string_view text = window.substr(0, piece.text);
  if (general) {
    count = static_cast<std::size_t>(CountFields(text));
    if (count == kJobFields || (kJobLines && count == kJobLineFields)) words = SplitWords(text);
  }
  if (count != kJobFields) {
    if (kJobLines && count == kJobLineFields) [[unlikely]]
      return {piece.length, ReadJobLine(text, words, record, err)};
    return {piece.length, LineResult::kNoRow};
  }
  return {piece.length, ReadRecord(FieldsOf(text, words), kJobLineRules, record, err) ? LineResult::kRow
                                                                                      : LineResult::kFailed};
}

}  // namespace

JobPiece ReadJobPiece(std::string_view window, bool whole, JobRecord* record, std::string* err,
                      bool job_lines) {
  return job_lines ? ReadPiece<true>(window, whole, record, err)
                   : ReadPiece<false>(window, whole, record, err);
}

}  // namespace effreport
