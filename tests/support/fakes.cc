// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fakes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "support/bytes.h"

namespace vok::test {

namespace {

// The sizes are compared first because std::equal reads as many characters of `b` as `a` has. The
// casts keep negative char values out of toupper(), where they are undefined.
bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// Keeps the name, not the content, and looks the file up at each use. The name must be spelled as
// stored, since at() minds case, and at() throws if the file has been removed meanwhile.
class FakeAppendFile : public AppendFile {
 public:
  FakeAppendFile(FakeFileStore& store, std::string name, bool created)
      : store_(store), name_(std::move(name)), created_(created) {}

  void append(const std::string& bytes) override {
    store_.fault(DiskOp::Write);
    // Both checks come before the content is touched. With capacity 100 and 90 bytes used, 10 more
    // fit and 11 fail as disk full.
    if (bytes.size() > store_.freeBytes()) throw Failure(code::kDiskFull);
    content() += bytes;
  }
  std::uint64_t size() const override { return store_.files.at(name_).size(); }
  void truncate(std::uint64_t length) override { content().resize(length); }
  std::string tail(std::uint64_t n) override {
    const std::string& c = content();
    // Of 10 bytes, a tail of 4 starts at offset 6; a file no longer than `n` is returned whole.
    return c.substr(c.size() > n ? c.size() - n : 0);
  }
  void sync() override {
    store_.fault(DiskOp::Sync);
    ++store_.syncs;
  }
  bool created() const override { return created_; }

 private:
  std::string& content() { return store_.files.at(name_); }
  const std::string& content() const { return store_.files.at(name_); }
  FakeFileStore& store_;
  std::string name_;
  bool created_;
};

// Reads a copy of the content, in the pieces asked for; each piece is a read that a fault
// can be injected into, and a failed read moves nothing on.
class FakeReadFile : public ReadFile {
 public:
  FakeReadFile(FakeFileStore& store, std::string content)
      : store_(store), content_(std::move(content)) {}
  std::string read(std::size_t max) override {
    store_.fault(DiskOp::Read);
    // At the end at_ equals the size, where substr() still works and gives an empty piece, so
    // reading past the end returns empty strings.
    std::string piece = content_.substr(at_, max);
    at_ += piece.size();
    return piece;
  }

 private:
  FakeFileStore& store_;
  std::string content_;
  std::size_t at_ = 0;
};

// Collects the new content in memory, and the store stays as it was until commit() writes it all
// at once. A Write fault is therefore counted at the commit and not at the appends.
class FakeReplacementFile : public ReplacementFile {
 public:
  FakeReplacementFile(FakeFileStore& store, std::string name)
      : store_(store), name_(std::move(name)) {}
  void append(const std::string& bytes) override { content_ += bytes; }
  void commit() override { store_.writeAll(name_, content_); }

 private:
  FakeFileStore& store_;
  std::string name_;
  std::string content_;
};

}  // namespace

std::string FakeSerial::transcript(bool withTicks) const {
  std::string s;
  // Starting from the first byte's tick keeps a gap from being shown before it. Bytes a, b and c
  // written at ticks 5, 5 and 8 give "ab[+3]c".
  std::uint64_t last = written.empty() ? 0 : written.front().tick;
  for (const auto& w : written) {
    if (withTicks && w.tick != last) s += "[+" + std::to_string(w.tick - last) + "]";
    last = w.tick;
    s += showByte(w.byte);
  }
  return s;
}

// Goes through all the names because the map's own lookup minds case. The pointer stays good until
// that file is erased, as adding others does not move a map's elements.
std::string* FakeFileStore::find(const std::string& name) {
  for (auto& [stored, content] : files)
    if (sameName(stored, name)) return &content;
  return nullptr;
}

std::uint64_t FakeFileStore::used() const {
  std::uint64_t n = 0;
  for (const auto& f : files) n += f.second.size();
  return n;
}

// Counts from the calls already made: after 2 calls, nth 1 and times 2 make calls 3 and 4 fail and
// call 5 succeed. A new setting replaces the earlier one for that operation.
void FakeFileStore::failOn(DiskOp op, int nth, int failureCode, int times) {
  Fault& f = faults[op];
  f.firstBad = f.calls + nth;
  f.lastBad = f.firstBad + times - 1;
  f.failureCode = failureCode;
}

void FakeFileStore::fault(DiskOp op) {
  Fault& f = faults[op];
  // A call that fails is counted too, so repeating a failed step moves on towards the end of the
  // faulty range.
  ++f.calls;
  if (f.firstBad != 0 && f.calls >= f.firstBad && f.calls <= f.lastBad)
    throw Failure(f.failureCode, "injected failure " + std::to_string(f.failureCode));
}

std::string FakeFileStore::readAll(const std::string& name) {
  fault(DiskOp::Read);
  for (const auto& d : directories)
    if (sameName(d.first, name)) throw Failure(code::kPathAccess, name + " is a directory");
  if (std::string* c = find(name)) {
    // A file of exactly the limit is still read; openRead() has no such limit.
    if (c->size() > kMaxTextFileBytes) throw Failure(code::kPathAccess, name + " is too large");
    return *c;
  }
  throw Failure(code::kFileNotFound);
}

std::unique_ptr<ReadFile> FakeFileStore::openRead(const std::string& name) {
  fault(DiskOp::Read);
  // The reader gets a copy, so later changes to the stored file do not show in what it reads.
  if (std::string* c = find(name)) return std::make_unique<FakeReadFile>(*this, *c);
  throw Failure(code::kFileNotFound);  // a directory too: no message
}

std::unique_ptr<ReplacementFile> FakeFileStore::openReplacement(const std::string& name) {
  return std::make_unique<FakeReplacementFile>(*this, name);
}

std::unique_ptr<AppendFile> FakeFileStore::openAppend(const std::string& name) {
  fault(DiskOp::Open);
  for (const auto& d : directories)
    if (sameName(d.first, name)) throw Failure(code::kFileNotFound);
  // The handle gets the name as stored, not as asked for: opening "MSG" when "msg" exists must
  // append to "msg".
  for (const auto& f : files)
    if (sameName(f.first, name)) return std::make_unique<FakeAppendFile>(*this, f.first, false);
  // Makes the empty file at once, so it exists before any append and the handle's lookups find it.
  files[name];
  return std::make_unique<FakeAppendFile>(*this, name, true);
}

void FakeFileStore::writeAll(const std::string& name, const std::string& content) {
  fault(DiskOp::Write);
  // A match keeps its stored spelling and gets new content, so no second file arises that differs
  // just in case.
  if (std::string* c = find(name)) {
    *c = content;
    return;
  }
  files[name] = content;
}

void FakeFileStore::remove(const std::string& name) {
  fault(DiskOp::Remove);
  for (auto it = files.begin(); it != files.end(); ++it) {
    if (sameName(it->first, name)) {
      // The erase makes the iterator invalid, so the loop must be left here.
      files.erase(it);
      return;
    }
  }
  throw Failure(code::kFileNotFound);
}

NameList FakeFileStore::listPlain() {
  NameList out;
  for (const auto& [name, content] : files)
    if (name.find('.') == std::string::npos) out.add(name);
  // The map is in byte order, which puts "C" before "b"; comparing in upper case puts "b" first.
  out.sort([](std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::toupper(static_cast<unsigned char>(x)) <
             std::toupper(static_cast<unsigned char>(y));
    });
  });
  return out;
}

void FakeControl::request(const std::string& packet) {
  std::string error;
  std::optional<ControlRequest> r = parseRequest(packet, error);
  if (!r) {
    replies.push_back("error " + error);
    return;
  }
  // parseRequest() sees just the packet, so the sender is filled in here with a fixed value.
  r->peer = "uid 1000 pid 4242";
  waiting.push_back(std::move(*r));
}

std::optional<ControlRequest> FakeControl::take() {
  if (waiting.empty()) return std::nullopt;
  // Moved out before the pop, which destroys the element. Requests leave in the order they came.
  ControlRequest r = std::move(waiting.front());
  waiting.pop_front();
  return r;
}

}  // namespace vok::test
