// Placeholder entry until the settings store and the menus land.
int main() { return 0; }
