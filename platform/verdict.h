#pragma once

#include "system_error.h"

// Whether writing the output could change what the input reads: the one
// answer every check of it gives, on every platform.
enum class Verdict {
  kApart,    // writing the output can't change what is read
  kInput,    // it would: the same file, FIFO or disk, by some route
  kUnknown,  // that could not be told: never taken for apart
};

// A verdict and, where it is unknown, what could not be asked.
struct Judgement {
  Verdict verdict = Verdict::kApart;
  Error why;

  static Judgement apart() { return {Verdict::kApart, Error()}; }
  static Judgement input() { return {Verdict::kInput, Error()}; }
  static Judgement input_if(bool same) { return same ? input() : apart(); }
  static Judgement unknown(const Error& why) { return {Verdict::kUnknown, why}; }
};

// What a user reads of a verdict that is not apart: "it is the input
// file", or "can't tell whether it is the input file: WHY".
Error refusal(const Judgement& judged);
