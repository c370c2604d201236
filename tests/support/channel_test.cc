#include "support/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace tamso {
namespace {

using namespace std::chrono_literals;

// The receiver's owner keeps its own sender while producers drop their clones; the queue still
// drains in order.
TEST(Channel, ClonesDeliverInOrderAndOutliveEachOther) {
  auto [sender, receiver] = unbounded_channel<int>();
  {
    Sender<int> task = sender.clone();
    EXPECT_TRUE(task.send(1));
    EXPECT_TRUE(task.send(2));
  }
  EXPECT_TRUE(sender.send(3));
  EXPECT_EQ(receiver.try_recv(), 1);
  EXPECT_EQ(receiver.recv(), 2);
  EXPECT_EQ(receiver.recv_for(10ms), 3);
  EXPECT_EQ(receiver.recv_for(10ms), std::nullopt);
}

// A blocked receive ends when the last sender goes, instead of waiting for ever.
TEST(Channel, RecvEndsWhenEverySenderHasGone) {
  auto [sender, receiver] = unbounded_channel<int>();
  std::thread task([s = std::move(sender)]() mutable {
    s.send(7);
    Sender<int> dropped = std::move(s);
  });
  EXPECT_EQ(receiver.recv(), 7);
  EXPECT_EQ(receiver.recv(), std::nullopt);
  task.join();
}

// A producer that outlives the receiver drops its messages without failing.
TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [sender, receiver] = unbounded_channel<int>();
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(1));
  Sender<int> moved = std::move(sender);
  EXPECT_FALSE(sender.send(2));  // NOLINT: a moved-from sender is empty
}

TEST(Channel, ManyProducersLoseNothing) {
  auto [sender, receiver] = unbounded_channel<int>();
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([p, s = sender.clone()] {
      for (int i = 0; i < 1000; ++i) s.send(p * 1000 + i);
    });
  }
  { auto drop = std::move(sender); }
  std::set<int> seen;
  while (auto value = receiver.recv()) seen.insert(*value);
  for (auto& producer : producers) producer.join();
  EXPECT_EQ(seen.size(), 4000u);
}

}  // namespace
}  // namespace tamso
