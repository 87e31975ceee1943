// color-libraries: how exact and how fast the maintained libraries are at
// the one conversion the viewer needs most, a 1920x1080 yuv420p frame to
// RGB24 (BT.709, limited range), beside ours. Exactness is against the exact
// formula in doubles (nearest chroma, rounded to nearest), over a frame of
// noise, so every combination of Y, U and V is met; speed is the best of
// several runs on one thread. Built only where libswscale and libyuv are
// installed (their -dev packages); it decides nothing at run time.
//
// color-libraries --ratios RUNS: ours against libyuv's fastest call for each
// 8-bit layout, on the calling thread alone (pin it with taskset), a frame of
// noise each, ours and libyuv taking turns RUNS times (each turn converts
// kFramesPerTurn frames); one line a layout:
//   LAYOUT OURS_MS PEER_MS RATIO MIN MAX PEER_CALL
// with the best time a frame of each, RATIO = PEER_MS / OURS_MS (above 1:
// ours is faster) and MIN, MAX the least and greatest ratio of one turn's pair.
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "color.h"
#include "color_frame.h"
#include "frame_work.h"
#include "page_buffer.h"
#include "pixel_formats.h"
#include "rows/color_row.h"
#include "rows/gray_row.h"
#include "worker_pool.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRuns = 30;

struct Frame {
  std::vector<unsigned char> bytes;
  const unsigned char* y() const { return bytes.data(); }
  const unsigned char* u() const { return bytes.data() + kWidth * kHeight; }
  const unsigned char* v() const { return u() + kWidth * kHeight / 4; }
};

// The exact formula's picture of the frame.
std::vector<unsigned char> exactPicture(const Frame& f) {
  const double kr = frames::kBt709.kr;
  const double kb = frames::kBt709.kb;
  const double kg = 1 - kr - kb;
  std::vector<unsigned char> rgb(3 * kWidth * kHeight);
  for (int row = 0; row < kHeight; ++row) {
    for (int x = 0; x < kWidth; ++x) {
      const int c = (row / 2) * (kWidth / 2) + x / 2;
      const double y = (f.y()[row * kWidth + x] - 16) / 219.0;
      const double cb = (f.u()[c] - 128) / 224.0;
      const double cr = (f.v()[c] - 128) / 224.0;
      const double channel[3] = {y + 2 * (1 - kr) * cr,
                                 y - (2 * (1 - kb) * kb * cb + 2 * (1 - kr) * kr * cr) / kg,
                                 y + 2 * (1 - kb) * cb};
      for (int k = 0; k < 3; ++k) {
        rgb[3 * (row * kWidth + x) + k] =
            static_cast<unsigned char>(std::clamp(std::floor(channel[k] * 255 + 0.5), 0.0, 255.0));
      }
    }
  }
  return rgb;
}

void report(const char* name, const std::vector<unsigned char>& exact,
            const std::function<void(unsigned char*)>& convert) {
  std::vector<unsigned char> rgb(exact.size());
  double best = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    convert(rgb.data());
    best = std::min(
        best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count());
  }
  std::size_t equal = 0;
  std::size_t withinOne = 0;
  int worst = 0;
  const std::size_t pixels = exact.size() / 3;
  for (std::size_t i = 0; i < pixels; ++i) {
    int diff = 0;
    for (int k = 0; k < 3; ++k) diff = std::max(diff, std::abs(rgb[3 * i + k] - exact[3 * i + k]));
    equal += diff == 0;
    withinOne += diff <= 1;
    worst = std::max(worst, diff);
  }
  std::printf("| %s | %.3f %% | %.3f %% | %d | %.2f ms |\n", name, 100.0 * equal / pixels,
              100.0 * withinOne / pixels, worst, best);
}

void swscale(const Frame& f, int flags, unsigned char* rgb) {
  SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight,
                                       AV_PIX_FMT_RGB24, flags, nullptr, nullptr, nullptr);
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
  int* inverse = nullptr;
  int* forward = nullptr;
  int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
  sws_getColorspaceDetails(context, &inverse, &srcRange, &forward, &dstRange, &brightness,
                           &contrast, &saturation);
  sws_setColorspaceDetails(context, coefficients, 0, forward, dstRange, brightness, contrast,
                           saturation);
  const uint8_t* const source[3] = {f.y(), f.u(), f.v()};
  const int sourceStrides[3] = {kWidth, kWidth / 2, kWidth / 2};
  uint8_t* const target[1] = {rgb};
  const int targetStrides[1] = {3 * kWidth};
  sws_scale(context, source, sourceStrides, 0, kHeight, target, targetStrides);
  sws_freeContext(context);
}

constexpr int kFramesPerTurn = 10;

// One 8-bit layout: ours through frameToRgb, the peer through libyuv on the
// same frame (its planes at the offsets frameLayout gives).
struct RatioCase {
  const char* format;
  const char* peerCall;
  void (*peer)(const unsigned char* frame, unsigned char* out);
  std::size_t peerOutBytes;
};

const unsigned char* chromaOf(const unsigned char* frame, int plane) {
  return frame + kWidth * kHeight + (plane - 1) * kWidth * kHeight / 4;
}

// libyuv names R, G, B in memory RAW; RGB24 from the V-first matrix with the
// chroma swapped is RAW (as its own I420ToRAW and NV12ToRAW do).
const RatioCase kRatioCases[] = {
    {"yuv420p", "I420ToRGB24Matrix(kYvuH709Constants, U and V swapped)",
     [](const unsigned char* frame, unsigned char* out) {
       libyuv::I420ToRGB24Matrix(frame, kWidth, chromaOf(frame, 2), kWidth / 2, chromaOf(frame, 1),
                                 kWidth / 2, out, 3 * kWidth, &libyuv::kYvuH709Constants, kWidth,
                                 kHeight);
     },
     3 * kWidth* kHeight},
    {"nv12", "NV21ToRGB24Matrix(kYvuH709Constants)",
     [](const unsigned char* frame, unsigned char* out) {
       libyuv::NV21ToRGB24Matrix(frame, kWidth, chromaOf(frame, 1), kWidth, out, 3 * kWidth,
                                 &libyuv::kYvuH709Constants, kWidth, kHeight);
     },
     3 * kWidth* kHeight},
    // libyuv has no 3-byte output from YUY2, nor a matrix for it: its one
    // call writes 4-byte ARGB through BT.601, a third more bytes than ours.
    {"yuyv422", "YUY2ToARGB",
     [](const unsigned char* frame, unsigned char* out) {
       libyuv::YUY2ToARGB(frame, 2 * kWidth, out, 4 * kWidth, kWidth, kHeight);
     },
     4 * kWidth* kHeight},
    // The same job as ours, RGB24 from YUY2, as libyuv builds its own 3-byte
    // rows (I422ToRGB24Row): a line of ARGB into a buffer the caches keep,
    // then ARGB to RAW.
    {"yuyv422", "YUY2ToARGB+ARGBToRAW, line by line",
     [](const unsigned char* frame, unsigned char* out) {
       static unsigned char argb[4 * kWidth];
       for (int line = 0; line < kHeight; ++line) {
         libyuv::YUY2ToARGB(frame + 2 * kWidth * line, 2 * kWidth, argb, 4 * kWidth, kWidth, 1);
         libyuv::ARGBToRAW(argb, 4 * kWidth, out + 3 * kWidth * line, 3 * kWidth, kWidth, 1);
       }
     },
     3 * kWidth* kHeight},
};

double millisecondsAFrame(const std::function<void()>& convert) {
  const auto start = std::chrono::steady_clock::now();
  for (int frame = 0; frame < kFramesPerTurn; ++frame) convert();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
             .count() /
         kFramesPerTurn;
}

int ratios(int runs) {
  common::WorkerPool alone(1);
  const frames::FrameWork work{&alone, frames::defaultFrameWork().minSpan};
  const frames::ColorRowKernel& rows = frames::selectColorRows(frames::detectCpuFeatures());
  for (const RatioCase& c : kRatioCases) {
    const frames::PixelFormat& format = *frames::findPixelFormat(c.format);
    const frames::FrameLayout layout = frames::frameLayout(format, kWidth, kHeight).layout;
    common::PageBuffer frame(static_cast<std::size_t>(layout.frameBytes));
    common::PageBuffer ours(3 * kWidth * kHeight);
    common::PageBuffer theirs(c.peerOutBytes);
    if (!frame || !ours || !theirs) {
      std::fputs("color-libraries: out of memory\n", stderr);
      return 1;
    }
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < frame.size(); ++i) {
      state = state * 1664525u + 1013904223u;
      frame.data()[i] = static_cast<unsigned char>(state >> 24);
    }
    const std::function<void()> convertOurs = [&] {
      frames::frameToRgb(format, layout, frame.data(), frames::kBt709, frames::ColorRange::kLimited,
                         ours.data(), work, rows);
    };
    const std::function<void()> convertTheirs = [&] { c.peer(frame.data(), theirs.data()); };
    // Both outputs written once before timing, so no turn pays for first touches.
    convertOurs();
    convertTheirs();
    double bestOurs = 1e9, bestTheirs = 1e9, least = 1e9, most = 0;
    for (int run = 0; run < runs; ++run) {
      // Taking turns at going first, so that neither always finds the
      // caches as the other left them.
      double o = 0, t = 0;
      if (run % 2 == 0) {
        o = millisecondsAFrame(convertOurs);
        t = millisecondsAFrame(convertTheirs);
      } else {
        t = millisecondsAFrame(convertTheirs);
        o = millisecondsAFrame(convertOurs);
      }
      bestOurs = std::min(bestOurs, o);
      bestTheirs = std::min(bestTheirs, t);
      least = std::min(least, t / o);
      most = std::max(most, t / o);
    }
    std::printf("%s %.4f %.4f %.3f %.3f %.3f %s\n", c.format, bestOurs, bestTheirs,
                bestTheirs / bestOurs, least, most, c.peerCall);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--ratios") == 0) {
    const int runs = std::atoi(argv[2]);
    if (runs < 1) {
      std::fputs("color-libraries: --ratios takes a count of at least 1\n", stderr);
      return 4;
    }
    return ratios(runs);
  }
  if (argc != 1) {
    std::fputs("Usage: color-libraries [--ratios RUNS]\n", stderr);
    return 4;
  }
  Frame frame;
  frame.bytes.resize(kWidth * kHeight * 3 / 2);
  std::uint32_t state = 1;
  for (unsigned char& b : frame.bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(state >> 24);
  }
  const std::vector<unsigned char> exact = exactPicture(frame);
  const frames::PixelFormat& yuv420p = *frames::findPixelFormat("yuv420p");
  const frames::FrameLayout layout = frames::frameLayout(yuv420p, kWidth, kHeight).layout;
  common::WorkerPool alone(1);
  const frames::FrameWork work{&alone, frames::defaultFrameWork().minSpan};

  std::printf(
      "1920x1080 yuv420p of noise to RGB24, BT.709 limited range, one thread, best of %d\n\n",
      kRuns);
  std::printf("| converter | equal to the formula | within 1 | worst | time a frame |\n");
  std::printf("|---|---|---|---|---|\n");
  for (const frames::ColorRowKernel& rows : frames::kColorRowKernels) {
    if ((rows.needs & ~frames::detectCpuFeatures()) != 0) continue;
    const std::string name = std::string("ours, ") + rows.name;
    report(name.c_str(), exact, [&](unsigned char* rgb) {
      frames::frameToRgb(yuv420p, layout, frame.bytes.data(), frames::kBt709,
                         frames::ColorRange::kLimited, rgb, work, rows);
    });
  }
  // swscale's context is made once per frame in a player too, but its
  // set-up is timed here with the frame; a context made once would save
  // well under a millisecond.
  report("libswscale, neighbor+accurate_rnd+full_chroma_int", exact, [&](unsigned char* rgb) {
    swscale(frame, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, rgb);
  });
  report("libswscale, neighbor+full_chroma_int", exact,
         [&](unsigned char* rgb) { swscale(frame, SWS_POINT | SWS_FULL_CHR_H_INT, rgb); });
  report("libswscale, bicubic (its default)", exact,
         [&](unsigned char* rgb) { swscale(frame, SWS_BICUBIC, rgb); });
  // libyuv's RGB24 is B, G, R in memory; R, G, B comes from the V-first
  // matrix with U and V swapped.
  report("libyuv I420ToRGB24Matrix (as RAW)", exact, [&](unsigned char* rgb) {
    libyuv::I420ToRGB24Matrix(frame.y(), kWidth, frame.v(), kWidth / 2, frame.u(), kWidth / 2, rgb,
                              3 * kWidth, &libyuv::kYvuH709Constants, kWidth, kHeight);
  });
  return 0;
}
