/*
 * Checks the bounded file readers against real files, a pipe and a FIFO. readAtMost works on an
 * open descriptor and cuts the content at its cap, while readBytes and readText take a path and
 * throw when the content passes the limit. The fixture gives each test an empty folder of its own
 * and removes it afterwards.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

#include "TireloCore/base/BoundedFile.h"
#include "TireloCore/base/Bytes.h"

namespace tirelo {
namespace {

namespace fs = std::filesystem;

class BoundedFileTest : public ::testing::Test {
protected:
    // The process id and the test's name keep runs side by side out of each other's folder.
    // Removing it first clears what an interrupted run with the same id may have left.
    void SetUp() override {
        folder =
            fs::temp_directory_path() / ("bounded-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path file(const std::string& name, const std::string& content) {
        const fs::path path = folder / name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // content is in the file before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    fs::path folder;
};

TEST_F(BoundedFileTest, TheReaderNeverTakesMoreThanItsCapAndLeavesItsRoom) {
    const fs::path path = file("long.txt", "0123456789");
    for (const std::size_t cap : {std::size_t{0}, std::size_t{4}, std::size_t{10}, std::size_t{64}}) {
        const files::Descriptor fd(::open(path.c_str(), O_RDONLY));
        ASSERT_GE(fd.get(), 0);
        const Bytes read = files::readAtMost(fd.get(), cap, 16);
        EXPECT_EQ(stringOf(read), std::string("0123456789").substr(0, cap)) << cap;
        // The 16 asked for is spare capacity beyond the bytes read: with a cap of 4, size is 4 and
        // capacity at least 20, so a caller can append 16 bytes without moving the buffer.
        EXPECT_GE(read.capacity(), read.size() + 16) << cap;
    }
}

// A pipe says it holds nothing: every byte read past that grows the buffer, up to the cap.
TEST_F(BoundedFileTest, AFileLargerThanItSaidIsReadUpToTheCap) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const files::Descriptor reading(ends[0]);
    const std::string content(20'000, 'x');
    {
        const files::Descriptor writing(ends[1]);
        // Nobody reads yet, so the whole write must fit in the pipe's buffer or it would block;
        // 20,000 bytes fit in Linux's default of 64 KiB.
        ASSERT_EQ(::write(writing.get(), content.data(), content.size()),
                  static_cast<ssize_t>(content.size()));
    }
    const Bytes read = files::readAtMost(reading.get(), 15'000);
    EXPECT_EQ(read.size(), 15'000u);
    EXPECT_EQ(stringOf(read), content.substr(0, 15'000));
}

TEST_F(BoundedFileTest, AFileOfTheLimitIsReadAndOneByteMoreIsRefused) {
    using Reader = std::function<std::string(const fs::path&, std::uintmax_t)>;
    const Reader bytes = [](const fs::path& p, std::uintmax_t limit) {
        return stringOf(files::readBytes(p, limit));
    };
    const Reader text = [](const fs::path& p, std::uintmax_t limit) { return files::readText(p, limit); };
    const fs::path path = file("f.txt", "12345");
    for (const Reader& read : {bytes, text}) {
        EXPECT_EQ(read(path, 5), "12345");
        // A limit of 0 still reads an empty file: the limit is the largest size accepted, not the
        // first one refused.
        EXPECT_EQ(read(file("vide.txt", ""), 0), "");
        EXPECT_THROW(read(path, 4), files::TooLarge);
    }
}

TEST_F(BoundedFileTest, OnlyRegularFilesAreReadAndAFifoDoesNotHang) {
    const fs::path fifo = folder / "tube";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Nothing ever opens the FIFO for writing, so a plain blocking open for reading would wait
    // forever and hang the test.
    for (const fs::path& path : {fifo, folder, folder / "absent"}) {
        EXPECT_THROW(files::readBytes(path, 100), std::system_error) << path;
        EXPECT_THROW(files::readText(path, 100), std::system_error) << path;
    }
}

}  // namespace
}  // namespace tirelo
