// The process's handle table, under every HANDLE the layers give out.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "base/handles.h"

namespace {

using tavrin::base::Object;

struct Counted : Object {
  explicit Counted(int* alive) : alive(alive) { ++*alive; }
  ~Counted() override { --*alive; }
  int* alive;
};
struct Other : Object {};

// A closed handle stays closed: its value is not given out again, so a stale copy never names a new object.
TEST(HandleTable, ValuesAreNeverNullMinusOneOrReused) {
  tavrin::base::HandleTable table;
  std::set<void*> seen;
  for (int i = 0; i < 1000; ++i) {
    void* handle = table.Insert(std::make_shared<Other>());
    EXPECT_NE(handle, nullptr);
    EXPECT_NE(handle, reinterpret_cast<void*>(-1));
    EXPECT_TRUE(seen.insert(handle).second);
    if (i % 2) {
      EXPECT_TRUE(table.Remove(handle));
    }
  }
  EXPECT_EQ(table.Lookup(nullptr), nullptr);
  EXPECT_EQ(table.Lookup(reinterpret_cast<void*>(-1)), nullptr);
}

// A waiter or a call that looked the object up keeps it while another thread closes the handle.
TEST(HandleTable, AnObjectOutlivesItsHandleWhileItIsHeldAndIsOfOneKind) {
  tavrin::base::HandleTable table;
  int alive = 0;
  void* handle = table.Insert(std::make_shared<Counted>(&alive));
  std::shared_ptr<Counted> held = table.LookupAs<Counted>(handle);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(table.LookupAs<Other>(handle), nullptr);  // another kind of object: none

  EXPECT_TRUE(table.Remove(handle));
  EXPECT_FALSE(table.Remove(handle));
  EXPECT_EQ(table.Lookup(handle), nullptr);
  EXPECT_EQ(alive, 1);
  held.reset();
  EXPECT_EQ(alive, 0);
}

}  // namespace
