#pragma once

namespace TestWait {

// How long a test waits for something that must come (a reply, an exit, a file, a state, a frame of
// progress) before it takes it for a hang. It bounds a hang and measures nothing: a wait ends the moment
// its thing comes, so the bound costs a healthy run nothing, and it holds for a step of several seconds on
// a machine at load 48 with three copies of the test running. How fast things go is the benchmarks'
// business. A wait that checks that something does not happen is no hang bound: it stays short.
inline constexpr int hangMs = 300000;

} // namespace TestWait
