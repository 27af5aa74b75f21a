-- Client events and problem reports hold other people's session and connection ids and log
-- lines: only the platform's administrators read them, over the same REST table.
grant select on public.eventos_cliente to authenticated;
create policy eventos_cliente_admins on public.eventos_cliente for select to authenticated
  using (ondrel_site.sou_admin());
