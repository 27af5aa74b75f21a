-- The realtime service names each changed table while it is still `authenticator`: without
-- this, no change of a people.* table (friendships) ever reached a subscriber.
grant usage on schema people to authenticator;
