// The set of descriptors a window watches through one of its own: readable
// exactly while a member has input nobody read, members that come and go,
// and a member's number given to another file while the set still held it.
#include "platform/input_wait.h"

#include <gtest/gtest.h>

#include <vector>

#include <poll.h>
#include <unistd.h>

namespace kt42r {
namespace {

struct Pipe {
    int r = -1;
    int w = -1;
    Pipe()
    {
        int fds[2];
        if (::pipe(fds) == 0) {
            r = fds[0];
            w = fds[1];
        }
    }
    ~Pipe()
    {
        if (r >= 0)
            ::close(r);
        if (w >= 0)
            ::close(w);
    }
    void put() const { ASSERT_EQ(::write(w, "x", 1), 1); }
    void take() const
    {
        char c;
        ASSERT_EQ(::read(r, &c, 1), 1);
    }
};

bool readable_now(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(InputSet, ReadableWhileAMemberHasUnreadInput)
{
    Pipe a, b;
    InputSet set;
    ASSERT_GE(set.fd(), 0);
    std::vector<std::uint8_t> readable;

    set.watch({a.r, -1});
    b.put();
    EXPECT_FALSE(readable_now(set.fd())) << "input of a descriptor outside the set";
    EXPECT_FALSE(set.readable(readable));
    EXPECT_EQ(readable, (std::vector<std::uint8_t>{0, 0}));

    a.put();
    EXPECT_TRUE(readable_now(set.fd()));
    EXPECT_TRUE(readable_now(set.fd())) << "still readable: nothing was read";
    EXPECT_TRUE(set.readable(readable));
    EXPECT_EQ(readable, (std::vector<std::uint8_t>{1, 0}));

    // b comes in with its input waiting, a goes with its own.
    set.watch({b.r});
    EXPECT_TRUE(set.readable(readable));
    EXPECT_EQ(readable, (std::vector<std::uint8_t>{1}));
    b.take();
    EXPECT_FALSE(readable_now(set.fd()));
    set.watch({});
    set.watch({a.r, b.r});
    EXPECT_TRUE(set.readable(readable));
    EXPECT_EQ(readable, (std::vector<std::uint8_t>{1, 0}));
}

TEST(InputSet, InputReadBeforeTheLookKeepsTheSet)
{
    Pipe a;
    InputSet set;
    set.watch({a.r});
    a.put();
    ASSERT_TRUE(readable_now(set.fd()));
    a.take();
    const int fd = set.fd();
    std::vector<std::uint8_t> readable;
    EXPECT_FALSE(set.readable(readable));
    EXPECT_EQ(set.fd(), fd);
}

// The group (a window's devices) goes out and comes back as one; input
// that came while it was out is seen when it is back, and its members can
// change while the others stay.
TEST(InputSet, GroupGoesOutAndComesBackAsOne)
{
    Pipe source, dev1, dev2, dev3;
    InputSet set;
    std::vector<std::uint8_t> readable;
    set.watch({source.r, dev1.r, dev2.r}, 1);
    dev2.put();
    EXPECT_TRUE(set.readable(readable));
    EXPECT_EQ(readable, (std::vector<std::uint8_t>{0, 0, 1}));

    set.watch({source.r}, 1);
    EXPECT_FALSE(readable_now(set.fd())) << "the group is out";
    source.put();
    EXPECT_TRUE(set.readable(readable));
    EXPECT_EQ(readable, (std::vector<std::uint8_t>{1}));
    source.take();
    set.watch({}, 0);
    dev1.put();
    EXPECT_FALSE(readable_now(set.fd()));

    set.watch({source.r, dev1.r, dev2.r}, 1);
    EXPECT_TRUE(set.readable(readable));
    EXPECT_EQ(readable, (std::vector<std::uint8_t>{0, 1, 1}));
    dev1.take();
    dev2.take();
    EXPECT_FALSE(readable_now(set.fd()));

    // dev2 leaves the group, dev3 joins it.
    dev2.put();
    set.watch({source.r, dev1.r, dev3.r}, 1);
    EXPECT_FALSE(readable_now(set.fd())) << "dev2 is out";
    dev3.put();
    EXPECT_TRUE(set.readable(readable));
    EXPECT_EQ(readable, (std::vector<std::uint8_t>{0, 0, 1}));
}

void number_given_to_another_file(std::size_t group_from)
{
    Pipe old_file, new_file;
    InputSet set;
    set.watch({old_file.r}, group_from);
    const int number = old_file.r;
    const int copy = ::dup(old_file.r);
    ASSERT_GE(copy, 0);
    ASSERT_EQ(::dup2(new_file.r, number), number);  // the number now names new_file
    old_file.put();
    ASSERT_TRUE(readable_now(set.fd())) << "the old file's input, through its copy";

    const int before = set.fd();
    std::vector<std::uint8_t> readable;
    EXPECT_FALSE(set.readable(readable));
    EXPECT_EQ(readable, (std::vector<std::uint8_t>{0}));
    EXPECT_NE(set.fd(), before);
    EXPECT_FALSE(readable_now(set.fd()));
    new_file.put();
    EXPECT_TRUE(readable_now(set.fd())) << "the file the number names now";
    EXPECT_TRUE(set.readable(readable));
    ::close(copy);
}

// A member closed while another copy of its file stays open keeps its
// place in the set (the system drops it only with its last copy); when its
// number names a new file the set would stay readable for input nobody
// reads. The first look that finds it so makes the set anew.
TEST(InputSet, NumberGivenToAnotherFileWhileTheSetHeldIt)
{
    for (const std::size_t group_from : {std::size_t{1}, std::size_t{0}}) {
        SCOPED_TRACE(group_from == 0 ? "in the group" : "outside the group");
        number_given_to_another_file(group_from);
    }
}

}  // namespace
}  // namespace kt42r
