#include "storage.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Disks 1-9, files on disk d with inode i as file(d, i):
//   disk 2 and 3 are partitions of disk 1;
//   disk 4 is a loop device on file(2, 10), a file on partition 2;
//   disk 5 is a loop device on disk 4, and 6 one on file(5, 20);
//   disk 11 is a loop device on disk 1, the whole disk;
//   disks 20 and 21 are volumes made of partition 3;
//   file system 50 has a device number of its own, mounted from disk 2
//   (a btrfs subvolume: mounted(50, 7)).
// Every question about a disk in failing_ fails, saying which, or only
// the one asked by the function named in only_.
class FakeStorage : public StorageMap {
 public:
  Answer whole_disk(dev_t partition, dev_t* disk) const override {
    return look_up(wholes_, partition, disk, "whole_disk");
  }
  Answer loop_backing(dev_t loop, StorageNode* backing) const override {
    return look_up(loops_, loop, backing, "loop_backing");
  }
  Answer made_of(dev_t device, std::vector<dev_t>* parts) const override {
    if (fails(device, "made_of"))
      return failure(device, "made_of");
    if (device != 20 && device != 21)
      return Answer::kNone;
    parts->push_back(3);
    return Answer::kFound;
  }
  template <typename T>
  Answer look_up(const std::map<dev_t, T>& map, dev_t key, T* value,
                 const std::string& question) const {
    if (fails(key, question))
      return failure(key, question);
    auto found = map.find(key);
    if (found == map.end())
      return Answer::kNone;
    *value = found->second;
    return Answer::kFound;
  }
  bool fails(dev_t device, const std::string& question) const {
    return failing_.count(device) && (only_.empty() || only_ == question);
  }
  static Answer failure(dev_t device, const std::string& question) {
    return {Answer::kFailed, Error::words(question + " " + std::to_string(device))};
  }
  std::set<dev_t> failing_;
  std::string only_;
  std::map<dev_t, dev_t> wholes_ = {{2, 1}, {3, 1}};
  std::map<dev_t, StorageNode> loops_ = {
      {4, {StorageNode::Kind::kFile, 2, 10}},
      {5, {StorageNode::Kind::kDisk, 4, 0}},
      {6, {StorageNode::Kind::kFile, 5, 20}},
      {11, {StorageNode::Kind::kDisk, 1, 0}},
  };
};

StorageNode disk(dev_t d) { return {StorageNode::Kind::kDisk, d, 0}; }
StorageNode file(dev_t d, ino_t i) { return {StorageNode::Kind::kFile, d, i}; }
StorageNode mounted(dev_t d, ino_t i) { return {StorageNode::Kind::kFile, d, i, 2}; }

TEST(StorageTest, OutputOverlapsInputByEveryRoute) {
  FakeStorage map;
  struct Case {
    const char* what;
    StorageNode in, out;
    bool overlaps;
  } cases[] = {
      {"the same file", file(2, 7), file(2, 7), true},
      {"another file on the same disk", file(2, 7), file(2, 8), false},
      {"the disk that holds the input's file system", file(2, 7), disk(2), true},
      {"the whole disk of that partition", file(2, 7), disk(1), true},
      {"another partition of that disk", file(2, 7), disk(3), false},
      {"a partition's whole disk", disk(2), disk(1), true},
      {"a whole disk's partition", disk(1), disk(2), true},
      {"two partitions of one disk", disk(2), disk(3), false},
      {"the file behind a loop device", disk(4), file(2, 10), true},
      {"a loop device on the input file", file(2, 10), disk(4), true},
      {"the file behind loop devices stacked three deep", disk(6), file(2, 10), true},
      {"the bottom disk under a stack", file(5, 20), disk(1), true},
      {"a stack on the input file", file(2, 10), disk(6), true},
      {"a loop device on the whole disk under the input", file(2, 7), disk(11), true},
      {"a loop device on the whole disk under a partition", disk(3), disk(11), true},
      {"a file on the input disk", disk(1), file(2, 7), false},
      {"the disk a volume is made of", file(20, 5), disk(3), true},
      {"the whole disk under a volume", file(20, 5), disk(1), true},
      {"another volume of that disk", file(20, 5), disk(21), false},
      {"the volume itself", file(20, 5), disk(20), true},
      {"the disk a file system was mounted from", mounted(50, 7), disk(2), true},
      {"the whole disk under it", mounted(50, 7), disk(1), true},
      {"another partition beside it", mounted(50, 7), disk(3), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(output_overlaps_input(c.in, c.out, map).verdict,
              c.overlaps ? Verdict::kInput : Verdict::kApart)
        << c.what;
}

// A question the system could not answer leaves the check unknown, never
// apart, and the first such answer says why; unless what was answered
// already shows the overlap.
TEST(StorageTest, UnansweredLookUpIsNeverApart) {
  struct Case {
    const char* what;
    dev_t failing;
    StorageNode in, out;
    Verdict answer;
    const char* why;
  } cases[] = {
      {"the input's own disk", 2, file(2, 7), file(2, 8), Verdict::kUnknown, "whole_disk 2"},
      {"a disk under the input's", 1, file(2, 7), file(2, 8), Verdict::kUnknown,
       "whole_disk 1"},
      {"the loop device written to", 4, file(2, 10), disk(4), Verdict::kUnknown,
       "whole_disk 4"},
      {"a loop device under the output", 5, file(2, 10), disk(6), Verdict::kUnknown,
       "whole_disk 5"},
      {"a disk under the output", 1, disk(2), disk(21), Verdict::kUnknown, "whole_disk 1"},
      {"the disk a file system was mounted from", 2, mounted(50, 7), file(9, 9),
       Verdict::kUnknown, "whole_disk 2"},
      {"a disk below the overlap found", 1, file(2, 10), disk(4), Verdict::kInput, nullptr},
      {"the same file", 2, file(2, 7), file(2, 7), Verdict::kInput, nullptr},
  };
  for (const Case& c : cases) {
    FakeStorage map;
    map.failing_ = {c.failing};
    Judgement answer = output_overlaps_input(c.in, c.out, map);
    EXPECT_EQ(answer.verdict, c.answer) << c.what;
    if (c.why) {
      EXPECT_EQ(answer.why.text(), c.why) << c.what;
    }
  }
  // Any one of the questions about a disk, alone, leaves it unknown.
  for (const std::string question : {"whole_disk", "loop_backing", "made_of"}) {
    FakeStorage map;
    map.failing_ = {2};
    map.only_ = question;
    Judgement answer = output_overlaps_input(file(2, 7), file(2, 8), map);
    EXPECT_EQ(answer.verdict, Verdict::kUnknown) << question;
    EXPECT_EQ(answer.why.text(), question + " 2");
  }
}

// A loop device set up on itself, by way of others, ends the search; a
// stack deeper than the search goes is not taken for apart.
TEST(StorageTest, LoopsAndDeepStacksEnd) {
  FakeStorage map;
  map.loops_[7] = disk(8);
  map.loops_[8] = disk(7);
  EXPECT_EQ(output_overlaps_input(disk(7), disk(9), map).verdict, Verdict::kApart);
  for (dev_t d = 100; d < 300; ++d)
    map.loops_[d] = disk(d + 1);
  Judgement deep = output_overlaps_input(disk(100), disk(9), map);
  EXPECT_EQ(deep.verdict, Verdict::kUnknown);
  EXPECT_EQ(deep.why.text(), "the disks are stacked deeper than 64");

  // At the limit: 64 disks are followed to the end, 65 are not.
  for (dev_t last : {dev_t{163}, dev_t{164}}) {
    FakeStorage chain;
    for (dev_t d = 100; d < last; ++d)
      chain.loops_[d] = disk(d + 1);
    EXPECT_EQ(output_overlaps_input(disk(100), disk(9), chain).verdict,
              last == 163 ? Verdict::kApart : Verdict::kUnknown)
        << last - 99 << " disks";
  }
}

}  // namespace
