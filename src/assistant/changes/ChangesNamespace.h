#pragma once

// The change operations are written in the words of the request parser whose changes they make:
// within kt::changes the parser's names (kt::commands) are theirs too.

namespace kt::commands
{
}

namespace kt::changes
{
using namespace kt::commands;
}
