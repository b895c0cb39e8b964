// The spooler as TavrinAdmin's printer monitor asks it: open by name, the record's size first, then the
// record with the queued jobs, and a printer that goes away while it is open.
#include <gtest/gtest.h>

#include <vector>

#include "testsupport/sysroot.h"
#include "winsys/sync.h"
#include "winsys/winspool.h"

namespace {

using SpoolerTest = tavrin::test::SysrootTest;

PRINTER_INFO_2 ReadRecord(HANDLE printer, std::vector<BYTE>& storage) {
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinter(printer, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  storage.assign(needed, 0);
  EXPECT_TRUE(GetPrinter(printer, 2, storage.data(), needed, &needed));
  return *reinterpret_cast<PRINTER_INFO_2*>(storage.data());
}

TEST_F(SpoolerTest, TheRecordIsAskedForBySizeThenReadWithTheQueuedJobs) {
  char name[] = "\\\\office\\Laser Printer (2%)";  // a shared printer's name: any character
  ASSERT_TRUE(tavrin::spool::AddPrinter(name));
  ASSERT_TRUE(tavrin::spool::SetJobs(name, 3));
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinter(name, &printer, nullptr));

  std::vector<BYTE> storage;
  PRINTER_INFO_2 info = ReadRecord(printer, storage);
  EXPECT_STREQ(info.pPrinterName, name);  // the text lies in the caller's buffer, after the record
  EXPECT_GE(reinterpret_cast<BYTE*>(info.pPrinterName), storage.data() + sizeof(PRINTER_INFO_2));
  EXPECT_EQ(info.cJobs, 3u);

  ASSERT_TRUE(tavrin::spool::RemoveJob(name));
  EXPECT_EQ(ReadRecord(printer, storage).cJobs, 2u);
  ASSERT_TRUE(tavrin::spool::SetJobs(name, 0));
  ASSERT_TRUE(tavrin::spool::RemoveJob(name));  // never below none
  EXPECT_EQ(ReadRecord(printer, storage).cJobs, 0u);

  // A buffer one byte short is refused whole.
  DWORD needed = 0;
  std::vector<BYTE> shorter(storage.size() - 1, 0xEE);
  EXPECT_FALSE(GetPrinter(printer, 2, shorter.data(), static_cast<DWORD>(shorter.size()), &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, storage.size());
  EXPECT_EQ(shorter[0], 0xEE);
  EXPECT_FALSE(GetPrinter(printer, 1, storage.data(), static_cast<DWORD>(storage.size()), &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  EXPECT_TRUE(ClosePrinter(printer));
}

TEST_F(SpoolerTest, AMissingOrDeletedPrinterAndOtherHandlesAreRefused) {
  char name[] = "Office";
  HANDLE printer = reinterpret_cast<HANDLE>(0x1);
  EXPECT_FALSE(OpenPrinter(name, &printer, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  EXPECT_EQ(printer, nullptr);
  char otherCase[] = "OFFICE";
  ASSERT_TRUE(tavrin::spool::AddPrinter(name));
  EXPECT_FALSE(OpenPrinter(otherCase, &printer, nullptr));

  ASSERT_TRUE(OpenPrinter(name, &printer, nullptr));
  ASSERT_TRUE(tavrin::spool::DeletePrinter(name));
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinter(printer, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);  // gone, not a question of size
  EXPECT_TRUE(ClosePrinter(printer));
  EXPECT_FALSE(ClosePrinter(printer));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // An event is no printer: refused, and still an event afterwards.
  HANDLE event = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  EXPECT_FALSE(GetPrinter(event, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ClosePrinter(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  CloseHandle(event);
  EXPECT_FALSE(OpenPrinter(name, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
