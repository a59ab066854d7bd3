// A child process that does some work while the test goes on: the constructor returns once the
// child has called the ready() it is given (its work under way, a lock taken), and end() lets it
// finish and checks that its work succeeded.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

class BackgroundChild {
public:
    // work(ready) returns whether it succeeded; it calls ready() once it is under way.
    template <class F>
    explicit BackgroundChild(F&& work) {
        int ready[2], release[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(release), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release[1]);
            auto tell = [&] {
                const char c = 'y';
                (void)!write(ready[1], &c, 1);
            };
            const bool ok = work(tell);
            char c = 0;
            (void)!read(release[0], &c, 1);
            _exit(ok ? 0 : 1);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char c = 0;
        EXPECT_EQ(read(ready[0], &c, 1), 1) << "the child did not get under way";
        close(ready[0]);
    }
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;
    ~BackgroundChild() { end(); }

    pid_t pid() const { return pid_; }

    void end() {
        if (release_ < 0) return;
        close(release_);
        release_ = -1;
        int status = 0;
        EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's work failed: " << status;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};
