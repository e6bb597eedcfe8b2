/*
 * Hands the arguments to RunGridfold; its result is the exit status.
 */
#include "app/Entry.h"

int main(int argc, char** argv) {
    return RunGridfold(argc, argv);
}
