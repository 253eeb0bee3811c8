// Logging in, signing up, editing the profile and uploading its picture, against the loopback
// server: what the user is told, and what the user data and its file hold afterwards.
#include "RestFixture.h"

#include "services/AccountSession.h"
#include "services/ApplicationFiles.h"
#include "services/MySharedData.h"
#include "services/globals.h"

using namespace rest_testing;

namespace
{
// Distinctive enough that finding it in a file means the login or sign-up code wrote it there.
const juce::String typedPassword = "Tr0ub4dor-&-3";

// Starts each test with a saved account of id 3 and, next to it, the nodes that belong to the
// machine and must outlast a change of account.
struct AccountTest : public RestFixture
{
    AccountTest()
    {
        platform.advance (20000); // the user data is only written after 10 s of uptime
        // Assigning a ValueTree shares the node, so the fixture's userData and shared->userData
        // are one tree from here on.
        userData = shared->userData;

        // A previous account, the theme and an editor size, saved once.
        shared->userData.setProperty ("email", "old@example.com", nullptr);
        shared->userData.setProperty ("id", 3, nullptr);
        shared->userData.setProperty ("name", "Old", nullptr);
        // A password left in the user data, which the login test later expects to find in no file.
        shared->userData.setProperty ("password", "kept-by-an-old-version", nullptr);
        shared->getProductNode().setProperty ("UISeedColor", "ff336699", nullptr);
        shared->userData.getOrCreateChildWithName ("Compressor", nullptr).setProperty ("width", 700, nullptr);
        shared->saveUserData();
    }

    // Lets go of the shared tree before the shared member and the base class are destroyed.
    ~AccountTest() override { userData = juce::ValueTree ("userData"); }

    // Reads the file back, so a change made in memory but not saved is noticed.
    juce::ValueTree savedUserData() const { return ApplicationFiles::readUserData(); }

    /** Whether any file below the test's root holds text. */
    bool anyFileHolds (const juce::String& text) const
    {
        for (auto& f : platform.root().findChildFiles (juce::File::findFiles, true, "*"))
        {
            juce::MemoryBlock data;
            f.loadFileAsData (data);
            // toString() takes the bytes as UTF-8, while createStringFromData() also recognises
            // UTF-16 by its byte order mark.
            if (data.toString().contains (text)
                || juce::String::createStringFromData (data.getData(), (int) data.getSize()).contains (text))
                return true;

            // The binary tree stores strings as UTF-8 bytes.
            const auto* bytes = static_cast<const char*> (data.getData());
            // A text conversion can end at the first zero byte, so the raw bytes are searched as
            // well, over the file's whole length.
            const auto needle = text.toStdString();
            // std::search returns the end of the range when nothing matches, so another result is
            // a hit.
            if (std::search (bytes, bytes + data.getSize(), needle.begin(), needle.end()) != bytes + data.getSize())
                return true;
        }
        return false;
    }

    // Used on both the live tree and the saved one. A missing child gives an invalid tree whose
    // properties are void, so a lost node fails the comparison and does not crash.
    void theMachinesNodesSurvive (const juce::ValueTree& tree) const
    {
        EXPECT_EQ (tree.getChildWithName ("Brimvale")["UISeedColor"].toString(), "ff336699");
        EXPECT_EQ ((int) tree.getChildWithName ("Compressor")["width"], 700);
    }

    // SharedResourcePointer hands out one instance per process, so the account code and the test
    // work on the same data.
    juce::SharedResourcePointer<MySharedData> shared;
};

// The reply to the login itself. The record below answers the lookup that follows and adds userId
// and headline.
const juce::String goodLogin = R"({"id": 7, "email": "ann@example.com", "name": "Ann"})";
const juce::String goodRecord = R"({"userId": 7, "id": 7, "email": "ann@example.com", "name": "Ann", "headline": "Hi"})";
} // namespace

TEST_F (AccountTest, LoginOutcomesAndWhatTheUserFileHoldsAfterwards)
{
    struct Case
    {
        const char* name;
        std::optional<Reply> login; // none: the server is down
        const char* seen;
        const char* emailAfter; // in memory and in the file
        int idAfter;
    };
    // The same refusal is worded differently by status: with 200 the server's message is shown as
    // sent, with 401 the user sees the general network error. A reply without account keys counts
    // as a failure even though it is valid JSON.
    const Case cases[] = {
        { "success", Reply::json (goodLogin), "Success!!", "ann@example.com", 7 },
        { "wrong password", Reply::json (R"({"error_message": "Wrong password"})"), "Wrong password", "old@example.com", 3 },
        { "refused with an error status", Reply::error (401, R"({"error_message": "Wrong password"})"), "Network Error", "old@example.com", 3 },
        { "server down", std::nullopt, "Network Error", "old@example.com", 3 },
        { "empty reply", Reply::empty(), "Network Error", "old@example.com", 3 },
        { "not JSON", Reply::text ("<html>maintenance</html>"), "Network Error", "old@example.com", 3 },
        { "no account keys", Reply::json (R"({"status": "ok"})"), "Network Error", "old@example.com", 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        platform.clearMessages();
        // A new server for each case starts its request list and counts at zero.
        LoopbackServer caseServer;
        // A closed port refuses the connection, which stands in for a server that is down.
        platform.setServerAddress (c.login.has_value() ? caseServer.address()
                                                       : "http://127.0.0.1:" + juce::String (LoopbackServer::closedPort()));
        if (c.login.has_value())
            caseServer.answer ("/customer/login/", *c.login);
        // The lookup would succeed in each case, so when the old account is kept, that is due to
        // the login reply alone.
        caseServer.answer ("/registration/get_user_info/", Reply::json (goodRecord));

        // Each case starts from the previous account.
        account::clearAccount (shared->userData);
        shared->userData.setProperty ("email", "old@example.com", nullptr);
        shared->userData.setProperty ("id", 3, nullptr);
        // The file must start from the old account too. Without this save it could still hold id 7
        // from the success case when the next one expects 3.
        shared->saveUserData();

        const auto outcome = account::logIn (*shared, "ann", typedPassword);

        EXPECT_EQ (outcome.message, c.seen);
        EXPECT_EQ (outcome.succeeded, juce::String (c.seen) == "Success!!");
        EXPECT_EQ (shared->getEmail(), c.emailAfter);
        EXPECT_EQ (shared->getUserId(), c.idAfter);

        // The file must agree with memory after a failure as well as after a success.
        const auto saved = savedUserData();
        EXPECT_EQ (saved["email"].toString(), c.emailAfter);
        EXPECT_EQ ((int) saved["id"], c.idAfter);
        theMachinesNodesSurvive (saved);
        theMachinesNodesSurvive (shared->userData);

        // Holds for failed logins too: the password stays out of the user data and out of the
        // files on disk.
        EXPECT_FALSE (shared->userData.hasProperty ("password"));
        EXPECT_FALSE (anyFileHolds (typedPassword));
        EXPECT_FALSE (anyFileHolds ("kept-by-an-old-version"));

        if (c.login.has_value())
        {
            // Ends the test here if no request came, since front() on an empty list is undefined.
            ASSERT_GE (caseServer.count ("/customer/login/"), 1);
            // The password did reach the server, so its absence from the files is not due to its
            // never having been used.
            EXPECT_EQ (caseServer.requests().front().field ("password"), typedPassword);
        }
    }
}

TEST_F (AccountTest, ASuccessfulLoginReplacesOnlyTheAccount)
{
    // The reply echoes a password, which must not find its way into the user data.
    server.answer ("/customer/login/", Reply::json (R"({"id": 7, "email": "ann@example.com", "password": "echoed"})"));
    server.answer ("/registration/get_user_info/", Reply::json (goodRecord));
    // This child belongs to the old account, unlike the theme and editor size, so the login must
    // remove it.
    shared->userData.getOrCreateChildWithName ("Brindlepak", nullptr).setProperty ("balance", 40, nullptr);

    ASSERT_TRUE (account::logIn (*shared, "ann@example.com", typedPassword).succeeded);

    // Name and headline can only come from the lookup here, as the login reply has neither.
    EXPECT_EQ (shared->getUserName(), "Ann");
    EXPECT_EQ ((int) shared->userData["userId"], 7);
    EXPECT_EQ (shared->userData["headline"].toString(), "Hi");
    EXPECT_FALSE (shared->userData.getChildWithName ("Brindlepak").isValid()); // the old user's balance
    EXPECT_FALSE (shared->userData.hasProperty ("password"));
    theMachinesNodesSurvive (shared->userData);

    // The login is request 0 and the lookup request 1, made with the account's email address.
    const auto lookup = server.requests()[1];
    EXPECT_EQ (lookup.path, "/registration/get_user_info/");
    EXPECT_EQ (lookup.field ("user_email"), "ann@example.com");
}

TEST_F (AccountTest, AnAccountWithoutANameGetsTheTypedUserNameButNeverAnEmailAddress)
{
    struct Case
    {
        const char* typed;
        bool nameSent;
    };
    // The at sign decides: a typed email address is not used as a display name.
    const Case cases[] = { { "ann_k", true }, { "ann@example.com", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        LoopbackServer caseServer;
        platform.setServerAddress (caseServer.address());
        caseServer.answer ("/customer/login/", Reply::json (R"({"id": 7, "email": "ann@example.com"})"));
        // The empty name in the record is what calls for the typed user name as a substitute.
        caseServer.answer ("/registration/get_user_info/", Reply::json (R"({"userId": 7, "id": 7, "email": "ann@example.com", "name": ""})"));
        caseServer.answer ("/registration/set_user_info/", Reply::json ("{}"));

        ASSERT_TRUE (account::logIn (*shared, c.typed, typedPassword).succeeded);

        ASSERT_EQ (caseServer.count ("/registration/set_user_info/"), c.nameSent ? 1 : 0);
        if (c.nameSent)
        {
            // The name update is the last of three requests, after the login and the lookup.
            auto sent = caseServer.requests().back();
            EXPECT_EQ (sent.fieldNames(), juce::StringArray ({ "user_email", "name" }));
            EXPECT_EQ (sent.field ("name"), c.typed);
        }
    }
}

TEST_F (AccountTest, SignUpChecksLocallyThenNeedsTheNewAccountInTheReply)
{
    struct Check
    {
        const char *email, *userName, *password, *confirmation, *message;
    };
    // Each rejected row breaks a single rule, so the message shows which check caught it. The
    // addresses lack a dot after the at sign, lack the at sign, or are empty; a user name may not
    // hold dots or spaces, while underscores and digits pass. An empty message means the input is
    // accepted.
    const Check checks[] = {
        { "ann@example", "ann", "a", "a", "Invalid Email" },
        { "ann example.com", "ann", "a", "a", "Invalid Email" },
        { "", "ann", "a", "a", "Invalid Email" },
        { "ann@example.com", "ann.k", "a", "a", "User Name Invalid" },
        { "ann@example.com", "username or email", "a", "a", "User Name Invalid" },
        { "ann@example.com", "", "a", "a", "User Name Invalid" },
        { "ann@example.com", "ann_k", "a", "b", "Passwords Don't Match" },
        { "ann@example.com", "ann_k9", "a", "a", "" },
    };
    for (const auto& c : checks)
        EXPECT_EQ (account::checkSignUp (c.email, c.userName, c.password, c.confirmation), c.message) << c.email << " " << c.userName;

    struct Case
    {
        const char* name;
        Reply reply;
        const char* seen;
        int idAfter;
    };
    // A polite reply without an id is still a failure, because the new account is known by its id.
    const Case cases[] = {
        { "created", Reply::json (R"({"id": 9, "user_name": "ann_k"})"), "Success!!", 9 },
        { "refused", Reply::json (R"({"error_message": "Email taken"})"), "Email taken", 3 },
        { "empty", Reply::empty(), "Network Error", 3 },
        { "no id", Reply::json (R"({"message": "thanks"})"), "Network Error", 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoopbackServer caseServer;
        platform.setServerAddress (caseServer.address());
        caseServer.answer ("/customer/register/", c.reply);
        // Puts the old account back, since the "created" case leaves id 9 behind.
        account::clearAccount (shared->userData);
        shared->userData.setProperty ("email", "old@example.com", nullptr);
        shared->userData.setProperty ("id", 3, nullptr);

        const auto outcome = account::signUp (*shared, "ann@example.com", "ann_k", typedPassword);
        EXPECT_EQ (outcome.message, c.seen);
        EXPECT_EQ (shared->getUserId(), c.idAfter);
        EXPECT_FALSE (shared->userData.hasProperty ("password"));
        EXPECT_FALSE (anyFileHolds (typedPassword));

        ASSERT_EQ (caseServer.count ("/customer/register/"), 1);
        // StringArray comparison depends on order, so this fixes the order of the fields too. The
        // confirmation is checked locally and not sent.
        EXPECT_EQ (caseServer.requests().front().fieldNames(), juce::StringArray ({ "email", "password", "user_name" }));
    }
    // The last case failed, so the address seeded for it must still be there.
    EXPECT_EQ (shared->getEmail(), "old@example.com");
}

TEST_F (AccountTest, AProfileEditIsKeptAndSentUnderOneSetOfKeysOnlyWhileLoggedIn)
{
    server.answer ("/registration/set_user_info/", Reply::json ("{}"));

    struct Case
    {
        account::ProfileField field;
        const char* key;
    };
    const Case cases[] = { { account::ProfileField::name, "name" },
                           { account::ProfileField::headline, "headline" },
                           { account::ProfileField::url, "url" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        // One server takes the requests of all three edits, so each case compares with the count
        // before it.
        const auto before = server.count ("/registration/set_user_info/");
        ASSERT_TRUE (account::saveProfileField (*shared, c.field, "new " + juce::String (c.key)));

        // One key names the field in memory, in the file and in the request.
        EXPECT_EQ (shared->userData[c.key].toString(), "new " + juce::String (c.key));
        EXPECT_EQ (savedUserData()[c.key].toString(), "new " + juce::String (c.key));
        ASSERT_EQ (server.count ("/registration/set_user_info/"), before + 1);
        const auto sent = server.requests().back();
        // An edit sends the changed field alone, with the email address to say whose it is.
        EXPECT_EQ (sent.fieldNames(), juce::StringArray ({ "user_email", c.key }));
        EXPECT_EQ (sent.field ("user_email"), "old@example.com");
    }

    account::logOut (*shared);
    // -1 is the id reported when no account is present.
    EXPECT_EQ (shared->getUserId(), -1);
    theMachinesNodesSurvive (shared->userData);
    // Without an account the edit is refused before anything is stored or sent. The total of 3
    // below is the three edits made while logged in.
    EXPECT_FALSE (account::saveProfileField (*shared, account::ProfileField::name, "ghost"));
    EXPECT_FALSE (shared->userData.hasProperty ("name"));
    EXPECT_EQ (server.count ("/registration/set_user_info/"), 3);
}

TEST_F (AccountTest, APictureUploadSucceedsOnlyOnAGoodReply)
{
    // The accepted case passes with plain text in the file, so the upload does not need a
    // decodable picture.
    auto picture = platform.root().getChildFile ("picture.jpeg");
    picture.replaceWithText ("jpeg bytes");

    struct Case
    {
        const char* name;
        std::optional<Reply> reply;
        const char* seen;
        bool succeeded;
    };
    // The refusal's key is errorMessage here, whereas login and sign-up use error_message. An
    // empty object fails like an empty body, so valid JSON alone is not enough.
    const Case cases[] = {
        { "accepted", Reply::json (R"({"profile_image": "https://cdn.example/p.jpeg"})"), "Profile Updated", true },
        { "refused", Reply::json (R"({"errorMessage": "too large"})"), "too large", false },
        { "empty", Reply::empty(), "connection error", false },
        { "empty object", Reply::json ("{}"), "connection error", false },
        { "server down", std::nullopt, "connection error", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoopbackServer caseServer;
        platform.setServerAddress (c.reply.has_value() ? caseServer.address()
                                                       : "http://127.0.0.1:" + juce::String (LoopbackServer::closedPort()));
        if (c.reply.has_value())
            caseServer.answer ("/registration/upload_profile_image/", *c.reply);

        const auto outcome = account::uploadPicture (picture);
        EXPECT_EQ (outcome.message, c.seen);
        EXPECT_EQ (outcome.succeeded, c.succeeded);

        if (c.reply.has_value())
        {
            ASSERT_GE (caseServer.count ("/registration/upload_profile_image/"), 1);
            const auto upload = caseServer.requests().front();
            // The upload was given just the file, so the address has to come from the current
            // account.
            EXPECT_EQ (upload.field ("user_email"), "old@example.com");
            ASSERT_EQ (upload.files.size(), 1u);
            EXPECT_EQ (upload.files[0].field, "profile_image");
            // A failed upload also sends one error report. The server has no answer scripted for
            // that path but counts the request all the same; with the server down there is nothing
            // to count.
            EXPECT_EQ (caseServer.count ("/send_error_email/"), c.succeeded ? 0 : 1);
        }
    }
}
