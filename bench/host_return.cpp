// The host's own share of a call: a module that makes an uninitialised 39 x T double matrix, as
// mfcc39 makes its result, and returns it untouched: result = host_return(T). What the host then
// does with it (Octave copies it into an array of its own) is a cost no module can avoid.
#include "mex.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    static_cast<void>(nlhs);
    static_cast<void>(nrhs);
    constexpr mwSize kRows = 39;
    plhs[0] = mxCreateUninitNumericMatrix(kRows, static_cast<mwSize>(mxGetScalar(prhs[0])),
                                          mxDOUBLE_CLASS, mxREAL);
}
