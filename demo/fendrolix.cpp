// The demonstration's helper program that the updater flags to run as administrator.
int main() {
  return 0;
}
