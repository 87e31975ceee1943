/*
 * Counts the (Cb, Cr) pairs of a frame into a square table of cells, then pools or draws that
 * table. frameVectorscope checks its arguments, splits the chroma lines into bands and gives each
 * pool chunk its own table, so the counting loops write no shared memory; the tables are added up
 * afterwards. Plain YUV samples go to the quickest loop that their step, shift, mask and byte
 * order allow, while v210 and RGB lines are first unpacked by readComponentLine. RGB pixels then
 * pass through rgbChroma, the same formula that places the colour bar targets.
 */
#include "vectorscope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "sample_reader.h"
#include "worker_pool.h"

namespace frames {
namespace {

bool isRgbScope(const PixelFormat& format) {
  return (format.flags & kRgb) != 0 && (format.flags & kFloat) == 0 && format.components >= 3;
}

// How a sample's bytes make a number. As a template argument it is settled once a line, so the
// loop over the samples has no branch for it.
enum class Word { k8, k16le, k16be };

template <Word W>
inline unsigned wordAt(const unsigned char* p) {
  if constexpr (W == Word::k8) {
    return p[0];
  } else if constexpr (W == Word::k16le) {
    return p[0] | (unsigned{p[1]} << 8);
  } else {
    return (unsigned{p[0]} << 8) | p[1];
  }
}

// How one chroma component's samples are read from its line.
struct ChromaRead {
  const unsigned char* plane;
  std::int64_t lineBytes;
  int step;
  int shift;
  // Applied after the shift: a depth of 10 gives 0x3ff.
  unsigned mask;
};

ChromaRead chromaRead(const PixelFormat& format, const FrameLayout& layout,
                      const unsigned char* frame, int c) {
  const ComponentDescriptor& d = format.component[c];
  return {frame + layout.offset[d.plane] + firstSampleByte(format, c), layout.lineBytes[d.plane],
          d.step, d.shift, (1u << d.depth) - 1};
}

// Contiguous 8-bit planes: eight pairs from two 64-bit loads.
void countBytePairs(const unsigned char* pu, const unsigned char* pv, std::int64_t n,
                    std::uint32_t* table) {
  // Both words are loaded alike, so byte k of one still belongs with byte k of the other. A Cb of
  // 0x80 with a Cr of 0x7f counts in cell 0x807f, which is 128 x 256 + 127.
  std::int64_t x = 0;
  for (; x + 8 <= n; x += 8) {
    std::uint64_t u;
    std::uint64_t v;
    // memcpy because a line may start at any address; the loop's bound keeps the eight bytes
    // inside the line.
    std::memcpy(&u, pu + x, 8);
    std::memcpy(&v, pv + x, 8);
    for (int k = 0; k < 64; k += 8) ++table[((u >> k) & 0xff) << 8 | ((v >> k) & 0xff)];
  }
  for (; x < n; ++x) ++table[(unsigned{pu[x]} << 8) | pv[x]];
}

// Contiguous little-endian 16-bit planes of values in the low bits: four
// pairs from two 64-bit loads.
void countWordPairs(const unsigned char* pu, const unsigned char* pv, std::int64_t n, unsigned mask,
                    int fold, std::uint32_t* table) {
  // The mask does two jobs once a sample is shifted down: it cuts off the samples above it in the
  // 64-bit word and any bits above the depth. A 10-bit 514 with a fold of 2 then lands in cell
  // 128.
  const std::uint64_t m = mask;
  std::int64_t x = 0;
  for (; x + 4 <= n; x += 4) {
    std::uint64_t u;
    std::uint64_t v;
    std::memcpy(&u, pu + 2 * x, 8);
    std::memcpy(&v, pv + 2 * x, 8);
    for (int k = 0; k < 64; k += 16) {
      ++table[(((u >> k) & m) >> fold) << 8 | (((v >> k) & m) >> fold)];
    }
  }
  for (; x < n; ++x) {
    const unsigned cb = ((pu[2 * x] | (unsigned{pu[2 * x + 1]} << 8)) & mask) >> fold;
    const unsigned cr = ((pv[2 * x] | (unsigned{pv[2 * x + 1]} << 8)) & mask) >> fold;
    ++table[(cb << 8) | cr];
  }
}

// Interleaved 8-bit pairs (nv12, nv21): each little-endian 16-bit word
// of the line is a cell, four from a 64-bit load; the word's high byte is
// the second sample, so nv21's words are (Cb, Cr) cells and nv12's
// (Cr, Cb) ones, turned over when the tables are added up.
void countPairWords(const unsigned char* p, std::int64_t n, std::uint32_t* table) {
  // The table must have 65536 cells, as a whole word is the index: bytes 0x10, 0x20 count in cell
  // 0x2010. The tail loop builds its index in the same order, so both fill the same cells.
  std::int64_t x = 0;
  for (; x + 4 <= n; x += 4) {
    std::uint64_t w;
    std::memcpy(&w, p + 2 * x, 8);
    for (int k = 0; k < 64; k += 16) ++table[(w >> k) & 0xffff];
  }
  for (; x < n; ++x) ++table[p[2 * x] | (unsigned{p[2 * x + 1]} << 8)];
}

// How a frame's pairs sit when a line's 16-bit words are its cells.
enum class Pairs { kApart, kCbFirst, kCrFirst };

Pairs pairsOf(const ChromaRead& u, const ChromaRead& v, bool wide, int fold) {
  // A word is a cell only if both samples are whole unshifted bytes that take turns along the
  // line. A mask of 0xff with no fold also means 256 cells a side, which countPairWords needs.
  if (wide || fold != 0 || u.step != 2 || v.step != 2 || u.shift != 0 || v.shift != 0 ||
      u.mask != 0xff || v.mask != 0xff || u.lineBytes != v.lineBytes) {
    return Pairs::kApart;
  }
  if (v.plane == u.plane + 1) return Pairs::kCbFirst;
  if (u.plane == v.plane + 1) return Pairs::kCrFirst;
  return Pairs::kApart;
}

// One line of Cb, Cr pairs into `table`: a sample's cell is its value
// (word >> shift & mask) folded.
template <Word W>
void countChromaLine(const ChromaRead& u, const ChromaRead& v, std::int64_t y, std::int64_t n,
                     int fold, int log2Bins, std::uint32_t* table) {
  const unsigned char* pu = u.plane + y * u.lineBytes;
  const unsigned char* pv = v.plane + y * v.lineBytes;
  // With equal steps and masks and no shifts, one loop can treat both lines the same way, many
  // samples at a time.
  const bool planes = u.step == v.step && u.shift == 0 && v.shift == 0 && u.mask == v.mask;
  if constexpr (W == Word::k8) {
    if (planes && u.step == 1 && fold == 0 && u.mask == 0xff)
      return countBytePairs(pu, pv, n, table);
  }
  if constexpr (W == Word::k16le) {
    // A depth of 8 or more: 256 cells a side.
    if (planes && u.step == 2 && log2Bins == 8)
      return countWordPairs(pu, pv, n, u.mask, fold, table);
  }
  // The general case: any step, shift or depth, also below 8 bits, where a side has fewer than 256
  // cells. A 10-bit value held in the high bits, word 0x8000 with a shift of 6, gives 512 and,
  // folded by 2, cell 128.
  for (std::int64_t x = 0; x < n; ++x) {
    const unsigned cb = ((wordAt<W>(pu + x * u.step) >> u.shift) & u.mask) >> fold;
    const unsigned cr = ((wordAt<W>(pv + x * v.step) >> v.shift) & v.mask) >> fold;
    ++table[(cb << log2Bins) | cr];
  }
}

}  // namespace

int vectorscopeBins(int depth) { return 1 << std::min(depth, 8); }

// Together with vectorscopeBins this splits the depth, bins x 2^fold = 2^depth, so a value of that
// depth shifted by fold stays below bins: at 10 bits 1023 >> 2 is 255, the last of 256 cells.
int vectorscopeFold(int depth) { return std::max(0, depth - 8); }

bool hasVectorscope(const PixelFormat& format) {
  return (hasChroma(format) && (format.flags & kFloat) == 0) || isRgbScope(format);
}

ChromaPoint rgbChroma(const ColorMatrix& matrix, ColorRange range, int depth, double r, double g,
                      double b) {
  // Green takes what the other two leave, so the weights add up to 1 and a gray has Y' equal to
  // its components: Pb and Pr are then 0 and the point sits at the centre, 128 at 8 bits.
  const double kg = 1.0 - matrix.kr - matrix.kb;
  const double y = matrix.kr * r + kg * g + matrix.kb * b;
  // The divisor brings pure blue to 0.5: B' = 1 has Y' = kb, and (1 - kb) / (2 (1 - kb)) is a
  // half. Limited range then gives 128 + 112 = 240. Red does the same for Pr.
  const double pb = (b - y) / (2.0 * (1.0 - matrix.kb));
  const double pr = (r - y) / (2.0 * (1.0 - matrix.kr));
  const double span = range == ColorRange::kLimited ? 224.0 : 255.0;
  // 1 at 8 bits and 4 at 10, so 240 becomes 960; depths below 8 scale down.
  const double scale = std::ldexp(1.0, depth - 8);
  return {(128.0 + span * pb) * scale, (128.0 + span * pr) * scale};
}

ColorRange chromaRange(const PixelFormat& format, ColorRange asked) {
  return (format.flags & kFullRange) != 0 ? ColorRange::kFull : asked;
}

void barTargets(const ColorMatrix& matrix, ColorRange range, int depth, BarTarget* targets) {
  struct Bar {
    const char* letters;
    double r, g, b;
  };
  static constexpr Bar kBars[kBarTargets] = {{"R", 0.75, 0, 0}, {"Mg", 0.75, 0, 0.75},
                                             {"B", 0, 0, 0.75}, {"Cy", 0, 0.75, 0.75},
                                             {"G", 0, 0.75, 0}, {"Yl", 0.75, 0.75, 0}};
  // targets must have room for kBarTargets entries.
  for (int i = 0; i < kBarTargets; ++i) {
    BarTarget& t = targets[i];
    // A one-letter name's second character is its literal's own terminator, so copying two
    // characters works for "R" as for "Mg".
    t.letters[0] = kBars[i].letters[0];
    t.letters[1] = kBars[i].letters[1];
    t.letters[2] = '\0';
    // For R with kr = 0.299, limited range at 8 bits: Y' = 0.22425, Pr = 0.52575 / 1.402 = 0.375
    // and Cr = 128 + 84 = 212.
    t.at = rgbChroma(matrix, range, depth, kBars[i].r, kBars[i].g, kBars[i].b);
  }
}

bool frameVectorscope(const PixelFormat& format, const FrameLayout& layout,
                      const unsigned char* frame, const ColorMatrix& matrix, ColorRange range,
                      Vectorscope* scope) {
  return frameVectorscope(format, layout, frame, matrix, range, scope, defaultFrameWork());
}

bool frameVectorscope(const PixelFormat& format, const FrameLayout& layout,
                      const unsigned char* frame, const ColorMatrix& matrix, ColorRange range,
                      Vectorscope* scope, const FrameWork& work) {
  // The layout must be the format's own, so lines padded by a stride are refused here too.
  if (frame == nullptr || scope == nullptr || work.pool == nullptr || !hasVectorscope(format) ||
      !isFormatsOwnLayout(format, layout)) {
    return false;
  }
  const bool rgb = isRgbScope(format);
  // The component whose size gives the number of samples: any of RGB's would have one a pixel,
  // YUV's chroma may be subsampled.
  const int c = rgb ? 0 : 1;
  const std::int64_t across = componentWidth(format, c, layout.width[0]);
  const std::int64_t down = componentHeight(format, c, layout.height[0]);
  // A frame of one colour puts every sample in one cell, so the total must fit the 32-bit counts;
  // the later sum of the tables is then bounded as well. Dividing avoids forming a product that
  // could overflow, and across is tested first against a division by 0.
  if (across > 0 && down > std::numeric_limits<std::uint32_t>::max() / across) return false;

  Vectorscope result;
  result.depth = rgb ? 8 : format.component[1].depth;
  result.bins = vectorscopeBins(result.depth);
  result.fold = vectorscopeFold(result.depth);
  result.fromRgb = rgb;
  // bins is a power of two, so a shift by log2Bins stands for a multiplication by it: 256 gives 8.
  int log2Bins = 0;
  while ((1 << log2Bins) < result.bins) ++log2Bins;
  const std::size_t cells = static_cast<std::size_t>(result.bins) * result.bins;

  // One table a thread, not four: a table is a quarter of a megabyte, and
  // what costs is zeroing and adding them, not the threads' balance.
  const std::size_t wanted = static_cast<std::size_t>(std::max(1, work.pool->threads()));
  // One table for each minSpan bytes of frame at most: 3 MiB with a minSpan of 1 MiB allows three.
  // A minSpan of 0 sets no limit and must not be divided by.
  const std::size_t most =
      work.minSpan == 0 ? wanted : static_cast<std::size_t>(layout.frameBytes) / work.minSpan;
  // No more chunks than lines, but at least one, since the sum is gathered in the first table even
  // when the frame is small.
  const std::size_t n =
      std::max<std::size_t>(1, std::min({wanted, most, static_cast<std::size_t>(down)}));
  std::vector<std::uint32_t> tables(n * cells);

  const ChromaRead u = chromaRead(format, layout, frame, rgb ? 0 : 1);
  const ChromaRead v = chromaRead(format, layout, frame, rgb ? 0 : 2);
  const bool v210 = (format.flags & kV210) != 0;
  // A sample whose bits reach past the eighth takes two bytes, whether through its depth or its
  // shift.
  const bool wide = format.component[c].depth + format.component[c].shift > 8;
  const bool bigEndian = (format.flags & kBigEndian) != 0;
  const ColorRange chroma = chromaRange(format, range);
  // RGB and v210 are unpacked by readComponentLine, so u and v are not used for them.
  const Pairs pairs = rgb || v210 ? Pairs::kApart : pairsOf(u, v, wide, result.fold);

  work.pool->forEachChunk(n, [&](std::size_t i) {
    std::uint32_t* table = tables.data() + i * cells;
    // Multiplying before dividing makes the bands meet without gap or overlap: 10 lines in 3
    // chunks are 0 to 3, 3 to 6 and 6 to 10.
    const std::int64_t first = down * static_cast<std::int64_t>(i) / static_cast<std::int64_t>(n);
    const std::int64_t end = down * static_cast<std::int64_t>(i + 1) / static_cast<std::int64_t>(n);
    if (rgb) {
      // The cell of each R, G, B, worked out as rgbChroma says; RGB is
      // for the occasional still, not the 4K stream the YUV rows are for.
      std::vector<std::uint32_t> line[3];
      double scale[3];
      for (int k = 0; k < 3; ++k) {
        line[k].resize(static_cast<std::size_t>(across));
        // Each component by its own depth, as they may differ within a format; the largest value
        // maps to 1.
        scale[k] = 1.0 / static_cast<double>((1u << format.component[k].depth) - 1);
      }
      for (std::int64_t y = first; y < end; ++y) {
        for (int k = 0; k < 3; ++k) {
          readComponentLine(format, layout, frame, k, y, 0, across, line[k].data());
        }
        for (std::int64_t x = 0; x < across; ++x) {
          const std::size_t at = static_cast<std::size_t>(x);
          const ChromaPoint p = rgbChroma(matrix, chroma, 8, line[0][at] * scale[0],
                                          line[1][at] * scale[1], line[2][at] * scale[2]);
          // Full range can reach 128 + 255 x 0.5 = 255.5, which rounds to 256, one past the last
          // cell, so the clamp is needed even for valid pixels.
          const long cb = std::clamp(std::lround(p.cb), 0L, 255L);
          const long cr = std::clamp(std::lround(p.cr), 0L, 255L);
          ++table[static_cast<std::size_t>(cb) * 256 + static_cast<std::size_t>(cr)];
        }
      }
    } else if (v210) {
      // v210 packs its 10-bit samples in 32-bit words, so no fixed byte step leads from one to the
      // next, and each line is unpacked before it is counted.
      std::vector<std::uint32_t> cb(static_cast<std::size_t>(across));
      std::vector<std::uint32_t> cr(static_cast<std::size_t>(across));
      for (std::int64_t y = first; y < end; ++y) {
        readComponentLine(format, layout, frame, 1, y, 0, across, cb.data());
        readComponentLine(format, layout, frame, 2, y, 0, across, cr.data());
        for (std::size_t x = 0; x < cb.size(); ++x) {
          ++table[((cb[x] >> result.fold) << log2Bins) | (cr[x] >> result.fold)];
        }
      }
    } else {
      for (std::int64_t y = first; y < end; ++y) {
        if (pairs == Pairs::kCbFirst) {
          // Cb comes first and so is the word's low byte, which makes the cell (Cr, Cb); the table
          // is turned over after the sum.
          countPairWords(u.plane + y * u.lineBytes, across, table);
        } else if (pairs == Pairs::kCrFirst) {
          countPairWords(v.plane + y * v.lineBytes, across, table);
        } else if (!wide) {
          countChromaLine<Word::k8>(u, v, y, across, result.fold, log2Bins, table);
        } else if (bigEndian) {
          countChromaLine<Word::k16be>(u, v, y, across, result.fold, log2Bins, table);
        } else {
          countChromaLine<Word::k16le>(u, v, y, across, result.fold, log2Bins, table);
        }
      }
    }
  });

  for (std::size_t i = 1; i < n; ++i) {
    const std::uint32_t* part = tables.data() + i * cells;
    for (std::size_t k = 0; k < cells; ++k) tables[k] += part[k];
  }
  // Drops the other chunks' tables, leaving the one with the totals.
  tables.resize(cells);
  if (pairs == Pairs::kCbFirst) {
    // Counted as (Cr, Cb) cells.
    for (std::size_t cb = 0; cb < 256; ++cb) {
      // Starting above the diagonal swaps each pair of cells once; from 0 the second swap would
      // undo the first.
      for (std::size_t cr = cb + 1; cr < 256; ++cr)
        std::swap(tables[cb * 256 + cr], tables[cr * 256 + cb]);
    }
  }
  for (const std::uint32_t count : tables) result.samples += count;
  result.counts = std::move(tables);
  *scope = std::move(result);
  return true;
}

Vectorscope pooledVectorscope(const Vectorscope& scope, int log2Factor) {
  Vectorscope pooled = scope;
  // A negative factor counts as 0, and one too large is lowered until a cell is left: 256 bins
  // with a factor of 10 end at 8 and a single cell. An empty scope has none at any factor and is
  // returned as it is.
  int k = std::max(log2Factor, 0);
  while (k > 0 && (scope.bins >> k) < 1) --k;
  if (k == 0) return pooled;
  pooled.bins = scope.bins >> k;
  pooled.fold = scope.fold + k;
  pooled.counts.assign(static_cast<std::size_t>(pooled.bins) * pooled.bins, 0);
  for (int cb = 0; cb < scope.bins; ++cb) {
    for (int cr = 0; cr < scope.bins; ++cr) {
      // bins must be a power of two, as frameVectorscope makes it, or the last index could fall
      // outside the smaller table. With 256 bins and k = 2, cell (130, 127) adds to (32, 31). The
      // sum of the counts does not change, so the copied samples stays right.
      pooled.counts[static_cast<std::size_t>(cb >> k) * pooled.bins + (cr >> k)] +=
          scope.at(cb, cr);
    }
  }
  return pooled;
}

bool renderVectorscope(const Vectorscope& scope, DensityScale scale, unsigned char* image,
                       std::ptrdiff_t stride) {
  // Only the table's size is checked here; image and stride go to renderWaveform, whose answer is
  // returned.
  if (scope.bins < 1 || scope.counts.size() != static_cast<std::size_t>(scope.bins) * scope.bins) {
    return false;
  }
  // Cb's cells are a waveform's columns and Cr's its value bins, drawn as
  // the waveform's picture is.
  Waveform asWaveform;
  asWaveform.component = 1;
  asWaveform.columns = scope.bins;
  asWaveform.bins = scope.bins;
  asWaveform.fold = scope.fold;
  // Copied as it is: counts runs through Cr for each Cb, which is column by column.
  asWaveform.counts = scope.counts;
  return renderWaveform(asWaveform, scale, image, stride);
}

}  // namespace frames
