// The release's helper program that the updater flags to run as administrator; never started.
int main() {
  return 0;
}
