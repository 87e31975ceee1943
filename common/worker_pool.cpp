#include "worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace common {

namespace {

// A worker done with a job spins this long for the next one before it goes to
// sleep: the jobs of one frame come a few tens of microseconds apart, and a
// sleeping thread takes longer than that to wake; the pause between frames is
// far longer, so an idle pool sleeps.
constexpr auto kSpin = std::chrono::microseconds(300);
// Chunks a thread: enough that one slow thread delays the job by a small
// part of it, few enough that taking a chunk stays cheap beside doing it.
constexpr std::size_t kChunksPerThread = 4;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// Spins until pred() holds or kSpin has passed; true when it holds.
template <typename Pred>
bool spinFor(Pred pred) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (pred()) return true;
      relax();
    }
    if (std::chrono::steady_clock::now() >= until) return pred();
  }
}

int availableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

}  // namespace

WorkerPool::WorkerPool(int threads) : cursors_(static_cast<std::size_t>(std::max(threads, 1))) {
  for (int i = 1; i < threads; ++i) {
    // Where no more threads may be had (a limit on them), the pool works
    // with those it has: the blocks of the missing ones are taken as any
    // other thread's left-overs are.
    try {
      workers_.emplace_back([this, i] { work(i); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  jobPosted_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

std::size_t WorkerPool::blockStart(std::size_t block, std::size_t chunks) const {
  return chunks * block / cursors_.size();
}

void WorkerPool::takeChunks(int self, Call call, void* context, std::size_t chunks) {
  const std::size_t blocks = cursors_.size();
  for (std::size_t k = 0; k < blocks; ++k) {
    const std::size_t block = (static_cast<std::size_t>(self) + k) % blocks;
    const std::size_t end = blockStart(block + 1, chunks);
    for (;;) {
      // Sequentially consistent with inside_: a worker that took a chunk is
      // counted inside before the poster can see the chunks run out.
      const std::size_t i = cursors_[block].next.fetch_add(1);
      if (i >= end) break;
      call(context, i);
    }
  }
}

void WorkerPool::run(std::size_t chunks, Call call, void* context) {
  const std::lock_guard<std::mutex> turn(posting_);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A worker that woke too late for the last job may still be leaving it;
    // the chunk counter is not reset under it.
    if (inside_.load(std::memory_order_acquire) != 0) {
      posterWaiting_ = true;
      jobLeft_.wait(lock, [this] { return inside_.load(std::memory_order_acquire) == 0; });
      posterWaiting_ = false;
    }
    call_ = call;
    context_ = context;
    chunks_ = chunks;
    for (std::size_t b = 0; b < cursors_.size(); ++b) {
      cursors_[b].next.store(blockStart(b, chunks), std::memory_order_relaxed);
    }
    generation_.fetch_add(1, std::memory_order_release);
    if (sleeping_ > 0) jobPosted_.notify_all();
  }
  takeChunks(0, call, context, chunks);
  // Every chunk is taken; those still running belong to workers inside.
  const auto allLeft = [this] { return inside_.load() == 0; };
  if (spinFor(allLeft)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  posterWaiting_ = true;
  jobLeft_.wait(lock, allLeft);
  posterWaiting_ = false;
}

void WorkerPool::work(int self) {
  std::uint64_t seen = 0;
  for (;;) {
    spinFor([&] { return generation_.load(std::memory_order_acquire) != seen; });
    std::unique_lock<std::mutex> lock(mutex_);
    if (generation_.load(std::memory_order_acquire) == seen && !stopping_) {
      ++sleeping_;
      jobPosted_.wait(
          lock, [&] { return stopping_ || generation_.load(std::memory_order_acquire) != seen; });
      --sleeping_;
    }
    if (stopping_) return;
    seen = generation_.load(std::memory_order_acquire);
    const Call call = call_;
    void* const context = context_;
    const std::size_t chunks = chunks_;
    inside_.fetch_add(1);
    lock.unlock();

    takeChunks(self, call, context, chunks);

    if (inside_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      lock.lock();
      if (posterWaiting_) jobLeft_.notify_one();
    }
  }
}

int poolThreadsFor(const char* yuvThreads, int availableCores) {
  if (yuvThreads != nullptr && *yuvThreads >= '0' && *yuvThreads <= '9') {
    char* end = nullptr;
    const long value = std::strtol(yuvThreads, &end, 10);
    if (*end == '\0' && value >= 1) return static_cast<int>(std::min<long>(value, kMaxPoolThreads));
  }
  return std::clamp(availableCores, 1, kMaxPoolThreads);
}

WorkerPool& framePool() {
  static WorkerPool* const pool =
      new WorkerPool(poolThreadsFor(std::getenv("YUV_THREADS"), availableCores()));
  return *pool;
}

Span spanOf(std::size_t i, std::size_t count, std::size_t total, std::size_t align) {
  const std::size_t unit = std::max<std::size_t>(align, 1);
  const std::size_t units = total / unit + (total % unit != 0);
  // units x k / count without the product: exact while count x count fits.
  const std::size_t whole = units / count;
  const std::size_t part = units % count;
  const auto edge = [&](std::size_t k) {
    if (k >= count) return total;
    const std::size_t at = (whole * k + part * k / count) * unit;
    return std::min(at, total);
  };
  return {edge(i), edge(i + 1)};
}

std::size_t spanCount(std::size_t total, std::size_t align, std::size_t minSpan, int threads) {
  const std::size_t unit = std::max<std::size_t>(align, 1);
  const std::size_t units = total / unit + (total % unit != 0);
  if (minSpan == 0) return std::clamp<std::size_t>(units, 1, kMaxSpans);
  if (threads <= 1) return 1;
  const std::size_t minUnits = std::max<std::size_t>(1, (minSpan + unit - 1) / unit);
  const std::size_t most = static_cast<std::size_t>(threads) * kChunksPerThread;
  return std::clamp<std::size_t>(units / minUnits, 1, most);
}

}  // namespace common
