// A persistent pool of threads that share one job at a time with the thread
// that posts it, for the per-frame work: reading a frame, expanding it, and
// the terminal's copy of it. The work of a job is cut into chunks, several per
// thread, which each thread takes as it frees up, so that a late or preempted
// worker holds back one chunk, not the frame. Each thread starts on a block
// of chunks of its own, the same block in every job of the same chunk count,
// and then takes what is left of the others': the jobs of a frame cut it
// alike, so a thread mostly works on the part of the frame that the last job
// left in its own caches.
#ifndef COMMON_WORKER_POOL_H_
#define COMMON_WORKER_POOL_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace common {

class WorkerPool {
 public:
  // A pool of `threads` threads in all, the caller counted: threads - 1
  // workers are started here and live as long as the pool. 1 or less starts
  // none, and every job then runs on the caller alone.
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Threads that take part in a job, the caller included.
  int threads() const { return static_cast<int>(workers_.size()) + 1; }

  // Calls task(i) once for every i in [0, chunks), on the caller and the
  // workers, and returns when every call has returned. Jobs posted from
  // several threads take turns; a task must not post to its own pool.
  template <typename Task>
  void forEachChunk(std::size_t chunks, Task&& task) {
    if (chunks == 0) return;
    if (workers_.empty() || chunks == 1) {
      // On the caller alone, as if there were no pool.
      for (std::size_t i = 0; i < chunks; ++i) task(i);
      return;
    }
    using Plain = std::remove_reference_t<Task>;
    run(
        chunks, [](void* context, std::size_t i) { (*static_cast<Plain*>(context))(i); },
        const_cast<void*>(static_cast<const void*>(&task)));
  }

 private:
  using Call = void (*)(void* context, std::size_t chunk);

  void run(std::size_t chunks, Call call, void* context);
  // The first chunk of a block: blocks cut the chunks evenly, one a thread.
  std::size_t blockStart(std::size_t block, std::size_t chunks) const;
  void takeChunks(int self, Call call, void* context, std::size_t chunks);
  void work(int self);

  std::vector<std::thread> workers_;
  std::mutex posting_;  // held by a poster for the whole of its job
  std::mutex mutex_;
  std::condition_variable jobPosted_;  // sleeping workers wait here
  std::condition_variable jobLeft_;    // the poster waits here for the last worker to leave
  // Advanced for every job; workers spin on it for a while before sleeping.
  std::atomic<std::uint64_t> generation_{0};
  // The next chunk of each thread's block, a cache line each.
  struct alignas(64) Cursor {
    std::atomic<std::size_t> next{0};
  };
  std::vector<Cursor> cursors_;
  // Workers that took the current job and have not left it. The job's chunks
  // are all done once the poster has run out of chunks and this is 0.
  std::atomic<int> inside_{0};
  // --- under mutex_ ---
  Call call_ = nullptr;
  void* context_ = nullptr;
  std::size_t chunks_ = 0;
  int sleeping_ = 0;
  bool posterWaiting_ = false;
  bool stopping_ = false;
};

// At most this many threads: the frame's work is bound by memory bandwidth,
// which a few cores already fill.
inline constexpr int kMaxPoolThreads = 8;

// The pool size for a process allowed to run on availableCores cores:
// YUV_THREADS's value when it is a whole number from 1 on (capped), else the
// cores, capped at kMaxPoolThreads. yuvThreads may be null.
int poolThreadsFor(const char* yuvThreads, int availableCores);

// The process's pool for the frame path, started on first use with
// poolThreadsFor(getenv("YUV_THREADS"), the cores of sched_getaffinity). It is
// never destroyed: its idle workers sleep until the process ends.
WorkerPool& framePool();

// [begin, end) of span i of `count` spans cutting [0, total) at multiples of
// `align`: in order, without gaps, the last ending at total. count is at most
// kMaxSpans.
struct Span {
  std::size_t begin;
  std::size_t end;
};
Span spanOf(std::size_t i, std::size_t count, std::size_t total, std::size_t align);

inline constexpr std::size_t kMaxSpans = std::size_t{1} << 31;

// How many spans to cut [0, total) into for `threads` threads: several a
// thread, none shorter than minSpan (nor than align) except the last; 1 for
// one thread or a total below two minSpans. With a minSpan of 0, as many as
// there are aligned pieces (at most kMaxSpans), whatever the threads: every
// chunking, for the tests.
std::size_t spanCount(std::size_t total, std::size_t align, std::size_t minSpan, int threads);

// Runs task(begin, end) over the spans of [0, total) on the pool.
template <typename Task>
void forEachSpan(WorkerPool& pool, std::size_t total, std::size_t align, std::size_t minSpan,
                 Task&& task) {
  const std::size_t count = spanCount(total, align, minSpan, pool.threads());
  pool.forEachChunk(count, [&](std::size_t i) {
    const Span span = spanOf(i, count, total, align);
    if (span.end > span.begin) task(span.begin, span.end);
  });
}

}  // namespace common

#endif  // COMMON_WORKER_POOL_H_
