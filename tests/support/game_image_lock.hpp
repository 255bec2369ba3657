#pragma once
// The launcher looks for the game among all the machine's processes, and ctest runs the tests
// in parallel processes. A test that starts a real program under the game's image name holds
// this lock while that program may run, and so does a test that starts the shipped launcher
// and needs no game to be running, so that neither sees the other's game.
namespace pm::test {

class GameImageLock {
 public:
  GameImageLock();
  ~GameImageLock();
  GameImageLock(const GameImageLock&) = delete;
  GameImageLock& operator=(const GameImageLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace pm::test
