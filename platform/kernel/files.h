// What the file layer tells the platform's own components of its work.
#pragma once

namespace win {

// How many changes (creations, truncations, writes) the file calls have made to files so far:
// an unchanged count means that no file was written through them in between.
unsigned long long FileWritesSoFar();

}  // namespace win
