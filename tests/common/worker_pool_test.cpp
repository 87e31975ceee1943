// The worker pool under the frame path: every chunk runs once, however many
// threads and posters there are; spans tile a range at their alignment; the
// pool's size follows YUV_THREADS, then the cores.
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kMostThreads = common::kMaxPoolThreads;

TEST(WorkerPool, RunsEveryChunkOnceForEveryThreadCount) {
  for (int threads = 1; threads <= kMostThreads; ++threads) {
    common::WorkerPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    for (const std::size_t chunks : {0, 1, 2, 7, 64, 1000}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(chunks) + " chunks");
      // The counters start at zero, and adding to them makes a chunk that ran twice show up as 2.
      // With 0 chunks all_of is true on the empty vector, so that case checks only that the call
      // returns.
      std::vector<std::atomic<int>> runs(chunks);
      // The counters are captured by reference and read right after, so forEachChunk must not
      // return before every chunk has finished.
      pool.forEachChunk(chunks, [&](std::size_t i) { runs[i].fetch_add(1); });
      EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](const auto& n) { return n == 1; }));
    }
  }
}

// Two threads posting to one pool at once: each job still runs each of its
// own chunks once.
TEST(WorkerPool, JobsFromSeveralThreadsTakeTurns) {
  common::WorkerPool pool(4);
  constexpr std::size_t kChunks = 50;
  const auto poster = [&pool](bool* ok) {
    // Stops at the first bad job, so a later good one can't overwrite the failure in *ok.
    for (int job = 0; job < 200 && *ok; ++job) {
      std::vector<std::atomic<int>> runs(kChunks);
      pool.forEachChunk(kChunks, [&](std::size_t i) { runs[i].fetch_add(1); });
      *ok = std::all_of(runs.begin(), runs.end(), [](const auto& n) { return n == 1; });
    }
  };
  // One flag for each poster, so the two threads never write the same variable; second is read
  // only after the join.
  bool first = true;
  bool second = true;
  std::thread other(poster, &second);
  poster(&first);
  other.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
}

TEST(WorkerPool, SpansTileTheRangeAtTheAlignment) {
  const struct {
    std::size_t total, align, minSpan;
    int threads;
  } rows[] = {
      {0, 64, 0, 4},
      {1, 64, 0, 4},
      {4096, 4096, 0, 8},
      {12441600, 4096, 0, 8},
      {2073600, 64, 262144, 8},
      {2073600, 64, 262144, 1},
      {100, 64, 262144, 8},
      {8294401, 64, 1, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.total) + " by " + std::to_string(row.align) + ", min " +
                 std::to_string(row.minSpan) + ", " + std::to_string(row.threads) + " threads");
    const std::size_t count = common::spanCount(row.total, row.align, row.minSpan, row.threads);
    ASSERT_GE(count, 1u);
    if (row.threads == 1 && row.minSpan > 0) {
      EXPECT_EQ(count, 1u);
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const common::Span span = common::spanOf(i, count, row.total, row.align);
      // at is where the previous span ended, so equality here rules out gaps and overlaps, and the
      // check after the loop makes the last span reach total.
      ASSERT_EQ(span.begin, at);
      ASSERT_GE(span.end, span.begin);
      // The last span is exempt from both rules, since a total such as 12441600 is no multiple of
      // 4096. With total 100 and minSpan 262144 no inner span fits, so count must be 1.
      if (i + 1 < count) {
        ASSERT_EQ(span.end % row.align, 0u);
        if (row.minSpan > 0) {
          ASSERT_GE(span.end - span.begin, row.minSpan);
        }
      }
      at = span.end;
    }
    EXPECT_EQ(at, row.total);
  }
}

// A whole positive YUV_THREADS wins even above the core count (3 on 2 cores), and either source is
// capped at 8. Text such as "0", "-2", "2x" or " 2" falls back to the cores, and 0 cores still
// gives 1.
TEST(WorkerPool, SizeFollowsYuvThreadsThenTheCores) {
  const struct {
    const char* yuvThreads;
    int cores;
    int expected;
  } rows[] = {
      {nullptr, 1, 1}, {nullptr, 2, 2}, {nullptr, 15, 8}, {"1", 15, 1},
      {"3", 2, 3},     {"64", 2, 8},    {"0", 15, 8},     {"-2", 4, 4},
      {"2x", 4, 4},    {"", 4, 4},      {" 2", 4, 4},     {nullptr, 0, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.yuvThreads ? row.yuvThreads : "(unset)") + ", " +
                 std::to_string(row.cores) + " cores");
    EXPECT_EQ(common::poolThreadsFor(row.yuvThreads, row.cores), row.expected);
  }
}

}  // namespace
