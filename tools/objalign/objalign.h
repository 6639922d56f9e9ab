// objalign: re-centres a QZO object on its bounding-box centre and writes
// it out again with every material, texture and shade table it loaded.
#pragma once

// `objalign file1.QZO file2.QZO`. 0 when the output was written, 1 when it
// could not be (missing arguments and load errors end the program).
int objalign_main(int argc, char** argv);
