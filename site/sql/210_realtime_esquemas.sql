-- The change feed names the changed table as `authenticator` (regclass casts, column lists):
-- it must reach every schema whose tables are published, not only public.
grant usage on schema people, waitlist to authenticator;
