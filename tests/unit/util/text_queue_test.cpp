/*
 * Pins down order, closing and capacity of the queue. Texts come out in the order they went in, a
 * close refuses new ones but leaves the queued ones to be taken, and a full queue turns a push
 * away. Takers must be able to tell an ended queue from one that is merely empty.
 */
#include <gtest/gtest.h>

#include <thread>

#include "util/text_queue.h"

namespace aruv {
namespace {

using namespace std::chrono_literals;

TEST(TextQueue, WhatWasPushedBeforeTheCloseIsStillTaken) {
  TextQueue queue;
  ASSERT_TRUE(queue.push("a"));
  ASSERT_TRUE(queue.push("b"));
  queue.close();
  EXPECT_FALSE(queue.push("late"));
  std::string text;
  EXPECT_EQ(queue.next(text, TextQueue::Clock::now()), TextQueue::Got::Text);
  EXPECT_EQ(text, "a");
  EXPECT_EQ(queue.next(), std::optional<std::string>("b"));
  EXPECT_EQ(queue.next(), std::nullopt);
  EXPECT_EQ(queue.next(text, TextQueue::Clock::now() + 1min), TextQueue::Got::Ended);
}

TEST(TextQueue, TakeAllKeepsTheLastTextsWhenItReportsTheClose) {
  TextQueue queue;
  std::string into = ">";
  // True means the queue is still open, even though nothing came. The ">" shows that texts are
  // appended to what is there.
  EXPECT_TRUE(queue.take_all(into, 0ms));
  EXPECT_EQ(into, ">");
  ASSERT_TRUE(queue.push("x"));
  ASSERT_TRUE(queue.push("y"));
  queue.close();
  EXPECT_FALSE(queue.take_all(into, 1min));  // closed: no wait, and nothing left behind
  EXPECT_EQ(into, ">xy");
  EXPECT_FALSE(queue.take_all(into, 1min));
  EXPECT_EQ(into, ">xy");
}

TEST(TextQueue, CapacityRefusesRatherThanWaits) {
  TextQueue queue(2);
  EXPECT_TRUE(queue.push("1"));
  EXPECT_TRUE(queue.push("2"));
  EXPECT_FALSE(queue.push("3"));
  EXPECT_EQ(queue.next(), std::optional<std::string>("1"));
  EXPECT_TRUE(queue.push("3"));
  std::string text;
  // Two takes in a row: the first gives "2", which the second overwrites with "3".
  EXPECT_EQ(queue.next(text, TextQueue::Clock::now()), TextQueue::Got::Text);
  EXPECT_EQ(queue.next(text, TextQueue::Clock::now()), TextQueue::Got::Text);
  EXPECT_EQ(text, "3");
  // Empty but not closed, so the answer is TimedOut and not Ended.
  EXPECT_EQ(queue.next(text, TextQueue::Clock::now()), TextQueue::Got::TimedOut);
}

TEST(TextQueue, ATakerWaitingForeverWakesForTheCloseAndEveryText) {
  TextQueue queue;
  std::vector<std::string> taken;
  std::thread taker([&] {
    while (auto text = queue.next()) taken.push_back(*text);
  });
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(queue.push(std::to_string(i)));
  // Without the close the taker would wait for another text and the join would not return.
  queue.close();
  taker.join();
  // The taker fills the vector without a lock, so it is read only after the join.
  ASSERT_EQ(taken.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(taken[i], std::to_string(i));
}

}  // namespace
}  // namespace aruv
