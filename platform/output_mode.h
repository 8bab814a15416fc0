#pragma once

// How an output's bytes are written.
enum class OutputMode {
  kBinary,  // bytes pass unchanged
  kText,    // each newline becomes the platform's line end
};
