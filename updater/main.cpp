/*
 * Program entry: hands argc and argv to qnv::runProgram and returns its result.
 */
#include "updater/ServiceHost.h"

int main(int argc, char** argv) { return qnv::runProgram(argc, argv); }
