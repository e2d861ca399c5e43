// Paints the game view: a plain arena with the first car, and the frame's
// canvas replayed in the host's font.
#pragma once

struct ImDrawList;

namespace Tessary::Host {

class Canvas;
class Game;

void paintScene(ImDrawList& list, const Game& game, const Canvas& canvas);

} // namespace Tessary::Host
