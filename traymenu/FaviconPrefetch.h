#pragma once

// The rebuild's favicon prefetch: every web link whose icon the cache does not know yet is fetched
// before the link entries are built, 8 at a time behind the progress window, each wait at most 31 s.
// The rebuild's closing step hides the window again.

class TForm4;

namespace traymenu
{

void faviconPrefetch(TForm4& f);

// The longest one wait for the started fetches lasts (31 s); tests shorten it.
int& prefetchWaitLimitMs();

} // namespace traymenu
