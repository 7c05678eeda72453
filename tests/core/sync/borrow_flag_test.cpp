/*
 * Exercises BorrowFlag as a reader/writer borrow counter. Any number of shared borrows may be held
 * at once, and an exclusive borrow is granted only when nothing is held. Each ended exclusive
 * borrow advances a generation counter. The tests check the try/release pairing step by step, the
 * generation count, and four threads racing for borrows while counting who holds one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "sync/borrow_flag.hpp"

namespace velmo {
namespace {

TEST(BorrowFlag, ReadersShareWritersExclude) {
  BorrowFlag f;
  ASSERT_TRUE(f.try_share());
  ASSERT_TRUE(f.try_share());
  EXPECT_FALSE(f.try_exclude());  // "Already borrowed"
  f.unshare();
  EXPECT_FALSE(f.try_exclude());
  f.unshare();
  ASSERT_TRUE(f.try_exclude());
  EXPECT_FALSE(f.try_share());  // "Already mutably borrowed"
  EXPECT_FALSE(f.try_exclude());
  f.unexclude();
  EXPECT_TRUE(f.try_share());
  f.unshare();
  EXPECT_FALSE(f.shared());
  EXPECT_FALSE(f.excluded());
}

TEST(BorrowFlag, EveryEndedExclusiveBorrowMovesTheGenerationOn) {
  BorrowFlag f;
  const std::uint64_t start = f.generation();
  ASSERT_TRUE(f.try_share());
  f.unshare();
  EXPECT_EQ(f.generation(), start);  // readers change nothing
  ASSERT_TRUE(f.try_exclude());
  EXPECT_EQ(f.generation(), start);
  f.unexclude();
  // Only unexclude moves the generation, by one per ended exclusive borrow; taking the borrow does
  // not.
  EXPECT_EQ(f.generation(), start + 1);
  ASSERT_TRUE(f.try_exclude());
  f.unexclude();
  EXPECT_EQ(f.generation(), start + 2);
}

TEST(BorrowFlag, ConcurrentRequestsNeverOverlapAWriter) {
  BorrowFlag f;
  std::atomic<int> writers{0}, readers{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) {
        // Offsetting by the thread number staggers the phases, so about a third of each thread's
        // requests ask for exclusion, at different moments from the other threads.
        if ((i + t) % 3 == 0) {
          if (f.try_exclude()) {
            if (writers.fetch_add(1) != 0 || readers.load() != 0) overlap = true;
            writers.fetch_sub(1);
            f.unexclude();
          }
        } else if (f.try_share()) {
          readers.fetch_add(1);
          if (writers.load() != 0) overlap = true;
          readers.fetch_sub(1);
          f.unshare();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(overlap.load());
  EXPECT_FALSE(f.shared() || f.excluded());
}

}  // namespace
}  // namespace velmo
