// Tests of the pointer list: capacity grows by the fixed step of 10, copies
// hold an array of their own, and the list never frees its items (the items
// here live on the stack, so the sanitizer build catches a stray free).
#include "QELVizPtrList.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
TEST(QELVizPtrList, GrowsByStepsOfTen)
{
    const struct
    {
        int appended;
        int capacity;
    } cases[] = {{0, 0}, {1, 10}, {10, 10}, {11, 20}, {20, 20}, {25, 30}, {101, 110}};
    int items[101];
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.appended) + " appended");
        QELVizPtrList<int> list;
        for (int i = 0; i < c.appended; ++i)
        {
            ASSERT_EQ(list.Append(&items[i]), 1);
        }
        EXPECT_EQ(list.Size(), c.appended);
        EXPECT_EQ(list.GetCapacity(), c.capacity);
        EXPECT_EQ(list.GetGrowthStep(), 10);
        for (int i = 0; i < c.appended; ++i)
        {
            ASSERT_EQ(list[i], &items[i]) << "growth must keep the items in order";
        }
    }
}

TEST(QELVizPtrList, CopiesDoNotShareTheArray)
{
    int a = 1;
    int b = 2;
    int c = 3;
    auto original = std::make_unique<QELVizPtrList<int>>();
    ASSERT_EQ(original->Append(&a), 1);
    ASSERT_EQ(original->Append(&b), 1);

    QELVizPtrList<int> constructed(*original);
    QELVizPtrList<int> assigned;
    ASSERT_EQ(assigned.Append(&c), 1);
    assigned = *original;

    ASSERT_EQ(constructed.Append(&c), 1);
    EXPECT_EQ(original->Size(), 2) << "appending to a copy changed the original";
    original.reset(); // a shared array would now be freed under the copies

    EXPECT_EQ(constructed.Size(), 3);
    EXPECT_EQ(constructed[1], &b);
    EXPECT_EQ(constructed[2], &c);
    ASSERT_EQ(assigned.Size(), 2);
    EXPECT_EQ(assigned[0], &a);
    EXPECT_EQ(assigned[1], &b);

    assigned = assigned;
    EXPECT_EQ(assigned.Size(), 2) << "self-assignment must keep the items";
}

TEST(QELVizPtrList, MoveLeavesTheSourceEmpty)
{
    int a = 1;
    QELVizPtrList<int> source;
    ASSERT_EQ(source.Append(&a), 1);
    QELVizPtrList<int> moved(std::move(source));
    EXPECT_EQ(moved.Size(), 1);
    EXPECT_EQ(moved[0], &a);
    EXPECT_EQ(source.Size(), 0);        // NOLINT: the emptied state is the claim
    EXPECT_EQ(source.GetCapacity(), 0); // NOLINT: as above

    QELVizPtrList<int> target;
    target = std::move(moved);
    EXPECT_EQ(target.Size(), 1);
    EXPECT_EQ(moved.Size(), 0); // NOLINT: as above
}

TEST(QELVizPtrList, ReleaseEmptiesTheListAndItCanGrowAgain)
{
    int a = 1;
    QELVizPtrList<int> list;
    ASSERT_EQ(list.Append(&a), 1);
    list.Release();
    EXPECT_EQ(list.Size(), 0);
    EXPECT_EQ(list.GetCapacity(), 0);
    ASSERT_EQ(list.Append(&a), 1);
    EXPECT_EQ(list.GetCapacity(), 10);
}
} // namespace
