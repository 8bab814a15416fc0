/*
 * Words a verdict as an Error, supplying a stock reason when none was recorded.
 */
#include "verdict.h"

Error refusal(const Judgement& judged) {
  if (judged.verdict == Verdict::kInput)
    return Error::words("it is the input file");
  Error why = judged.why ? judged.why : Error::words("the system did not say");
  return why.about("can't tell whether it is the input file");
}
