// The smallest C++ program, built like the checker: the baseline of the
// memory figure.
int main() { return 0; }
