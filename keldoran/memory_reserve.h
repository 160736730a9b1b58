// A little memory held back for the end of a run short of it.
#pragma once

namespace keldoran {

// Sets aside a block of the heap and makes the first allocation that finds
// no memory give it back before it fails as usual (std::bad_alloc). What the
// failure unwinds, on its way to the line that ends the run, may allocate
// again: the JSON log's values, when destroyed, take a little room to take
// their members apart, and a destructor cannot fail. Without the block that
// second failure ended the process (SIGABRT), the report and its last line
// lost. Once in a process, before the run.
void hold_memory_reserve();

}  // namespace keldoran
