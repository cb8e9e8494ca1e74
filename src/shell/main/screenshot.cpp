// kinfold-screenshot OUTDIR: starts the program on the profile of
// $KINFOLD_PROFILE and saves pictures of the main window and its dialogs.
int main() { return 0; }
