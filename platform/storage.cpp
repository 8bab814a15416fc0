// The graph of what rests on what, apart from any system: the system's
// answers come through a StorageMap (storage_linux.cpp; a fake in the
// tests).
#include "storage.h"

bool operator==(const StorageNode& a, const StorageNode& b) {
  return a.kind == b.kind && a.device == b.device && a.inode == b.inode;
}

namespace {

// Enough for any real stack of loop devices, partitions and volumes. A
// stack deeper than that is not followed to its end, so the answer is
// unknown.
constexpr std::size_t kMaxNodes = 64;

StorageNode disk(dev_t device) {
  return {StorageNode::Kind::kDisk, device, 0};
}

// What node rests on, and how: an edge to a node below it, which it
// covers whole (a loop device its file) or only in part (a file its disk,
// a partition its whole disk, a volume the disks it is made of).
struct Edge {
  int from;  // index of the node above, -1 for the start
  StorageNode node;
  bool whole;
};

struct Stack {
  std::vector<Edge> edges;
  // The first question that got no answer; none while every node was
  // looked up, and answered.
  Error unasked;

  void note(const Answer& answer) {
    if (answer.kind == Answer::kFailed && !unasked)
      unasked = answer.why ? answer.why : Error::words("the system did not say");
  }
};

// A node met before is not looked up again: a loop device set up on
// itself, by way of others, ends the search.
bool met_before(const std::vector<Edge>& edges, std::size_t i) {
  for (std::size_t j = 0; j < i; ++j)
    if (edges[j].node == edges[i].node)
      return true;
  return false;
}

// Adds to stack what the disk at index i rests on.
void add_below_disk(Stack* stack, std::size_t i, const StorageMap& map) {
  const dev_t device = stack->edges[i].node.device;
  const int from = static_cast<int>(i);
  dev_t whole;
  StorageNode backing;
  std::vector<dev_t> parts;
  Answer answer = map.whole_disk(device, &whole);
  if (answer.kind == Answer::kFound)
    stack->edges.push_back({from, disk(whole), false});
  stack->note(answer);
  answer = map.loop_backing(device, &backing);
  if (answer.kind == Answer::kFound)
    stack->edges.push_back({from, backing, true});
  stack->note(answer);
  answer = map.made_of(device, &parts);
  for (dev_t part : parts)
    stack->edges.push_back({from, disk(part), false});
  stack->note(answer);
}

// start, then all that it rests on.
Stack below(const StorageNode& start, const StorageMap& map) {
  Stack stack;
  stack.edges.push_back({-1, start, false});
  for (std::size_t i = 0; i < stack.edges.size(); ++i) {
    if (met_before(stack.edges, i))
      continue;
    if (i >= kMaxNodes) {
      stack.note({Answer::kFailed, Error::words("the disks are stacked deeper than " +
                                                std::to_string(kMaxNodes))});
      break;
    }
    const StorageNode node = stack.edges[i].node;
    const int from = static_cast<int>(i);
    if (node.kind == StorageNode::Kind::kDisk) {
      add_below_disk(&stack, i, map);
      continue;
    }
    stack.edges.push_back({from, disk(node.device), false});
    if (node.mounted_from != 0 && node.mounted_from != node.device)
      stack.edges.push_back({from, disk(node.mounted_from), false});
  }
  return stack;
}

bool contains(const std::vector<Edge>& edges, const StorageNode& node) {
  for (const Edge& edge : edges)
    if (edge.node == node)
      return true;
  return false;
}

// Some edge reaches node whole, from a node that the other side does not
// share: all of node is written, or read, from there.
bool reached_whole(const std::vector<Edge>& edges, const StorageNode& node,
                   const std::vector<Edge>& other) {
  for (const Edge& edge : edges)
    if (edge.node == node && edge.whole && edge.from >= 0 &&
        !contains(other, edges[static_cast<std::size_t>(edge.from)].node))
      return true;
  return false;
}

bool share_bytes(const StorageNode& in, const std::vector<Edge>& ins,
                 const StorageNode& out, const std::vector<Edge>& outs) {
  // A file overlaps only itself, or the file behind a loop device that the
  // input is read through. Writing a file on a disk that the input is read
  // from does not change the input's bytes.
  if (out.kind == StorageNode::Kind::kFile)
    return contains(ins, out);
  // Where the two meet, they share bytes when one is the other, or when
  // one side covers all of what they meet in. Two files of one file
  // system, two partitions of one disk, two volumes of one disk are apart.
  for (const Edge& edge : ins) {
    const StorageNode& node = edge.node;
    if (contains(outs, node) &&
        (node == in || node == out || reached_whole(ins, node, outs) ||
         reached_whole(outs, node, ins)))
      return true;
  }
  return false;
}

}  // namespace

Judgement output_overlaps_input(const StorageNode& in, const StorageNode& out,
                                    const StorageMap& map) {
  Stack ins = below(in, map);
  Stack outs;
  // Below a file output there is nothing it could write over.
  if (out.kind == StorageNode::Kind::kFile)
    outs.edges.push_back({-1, out, false});
  else
    outs = below(out, map);
  if (share_bytes(in, ins.edges, out, outs.edges))
    return Judgement::input();
  if (ins.unasked)
    return Judgement::unknown(ins.unasked);
  if (outs.unasked)
    return Judgement::unknown(outs.unasked);
  return Judgement::apart();
}
