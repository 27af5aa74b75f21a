-- Message, reaction, read-mark and attachment rules that cost one evaluation per statement
-- instead of one function call per row, the index of the page order, mentions kept within the
-- channel's readers, read marks only for readable channels, and a daily count of attachment
-- uploads.

-- Every channel the caller may read: community channels of their communities, their direct
-- conversations and their groups. Policies call it inside a scalar sub-select, which the planner
-- runs once per statement (an init plan), never per row.
create function ondrel_site.meus_canais()
returns uuid[] language sql stable security definer set search_path = '' as $$
  select coalesce(array_agg(x.id), '{}') from (
    select c.id from public.membros m
    join public.canais c on c.comunidade_id = m.comunidade_id
    where m.perfil_id = auth.uid() and ondrel_site.nivel_cargo(m.cargo) > 0
    union all
    select v.canal_id from public.conversas v where auth.uid() in (v.a, v.b)
    union all
    select g.canal_id from public.grupos g join public.grupo_membros gm on gm.grupo_id = g.id
    where gm.perfil_id = auth.uid()) x
$$;

create function ondrel_site.canal_da_mensagem(p_mensagem uuid)
returns uuid language sql stable security definer set search_path = '' as $$
  select m.canal_id from public.mensagens m where m.id = p_mensagem
$$;

-- Pages walk (criado_em, id) backwards within one channel, in the order the client asks for
-- ("desc.nullslast"): an ascending index read backwards gives nulls first and is not used.
drop index public.mensagens_canal;
create index mensagens_canal on public.mensagens (canal_id, criado_em desc nulls last, id desc nulls last);

drop policy mensagens_ler on public.mensagens;
drop policy mensagens_enviar on public.mensagens;
drop policy mensagens_mudar on public.mensagens;
drop policy mensagens_apagar on public.mensagens;
create policy mensagens_ler on public.mensagens for select to authenticated
  using (canal_id = any ((select ondrel_site.meus_canais())::uuid[]));
create policy mensagens_enviar on public.mensagens for insert to authenticated
  with check (autor = (select auth.uid()) and canal_id = any ((select ondrel_site.meus_canais())::uuid[]));
create policy mensagens_mudar on public.mensagens for update to authenticated
  using (canal_id = any ((select ondrel_site.meus_canais())::uuid[]));
create policy mensagens_apagar on public.mensagens for delete to authenticated
  using (canal_id = any ((select ondrel_site.meus_canais())::uuid[]));

drop policy reacoes_ler on public.reacoes;
drop policy reacoes_criar on public.reacoes;
create policy reacoes_ler on public.reacoes for select to authenticated
  using (ondrel_site.canal_da_mensagem(mensagem_id) = any ((select ondrel_site.meus_canais())::uuid[]));
create policy reacoes_criar on public.reacoes for insert to authenticated
  with check (perfil_id = (select auth.uid())
              and ondrel_site.canal_da_mensagem(mensagem_id) = any ((select ondrel_site.meus_canais())::uuid[]));

-- Mentions notify people: only readers of the channel may be named, whatever the client sent.
create function ondrel_site.leitores_entre(p_canal uuid, p_ids uuid[])
returns uuid[] language sql stable security definer set search_path = '' as $$
  select coalesce(array_agg(distinct p.id), '{}') from unnest(p_ids) as p(id)
  join public.canais c on c.id = p_canal
  where case c.tipo
          when 'dm' then exists (select 1 from public.conversas v where v.canal_id = c.id and p.id in (v.a, v.b))
          when 'grupo' then exists (select 1 from public.grupos g join public.grupo_membros gm on gm.grupo_id = g.id
                                    where g.canal_id = c.id and gm.perfil_id = p.id)
          else ondrel_site.membro(c.comunidade_id, p.id)
        end
$$;

create function ondrel_site.mensagem_mencoes()
returns trigger language plpgsql set search_path = '' as $$
begin
  if ondrel_site.pelo_cliente() and (tg_op = 'INSERT' or new.mencoes is distinct from old.mencoes) then
    new.mencoes := ondrel_site.leitores_entre(new.canal_id, new.mencoes);
  end if;
  return new;
end $$;
-- Runs after mensagens_antes (triggers fire in name order), which refuses others' edits first.
create trigger mensagens_mencoes before insert or update on public.mensagens
  for each row execute function ondrel_site.mensagem_mencoes();

-- A read mark only for a channel the caller reads.
drop policy leituras_criar on public.leituras;
drop policy leituras_mudar on public.leituras;
create policy leituras_criar on public.leituras for insert to authenticated
  with check (perfil_id = (select auth.uid()) and canal_id = any ((select ondrel_site.meus_canais())::uuid[]));
create policy leituras_mudar on public.leituras for update to authenticated
  using (perfil_id = (select auth.uid()))
  with check (perfil_id = (select auth.uid()) and canal_id = any ((select ondrel_site.meus_canais())::uuid[]));

-- Attachment uploads per day, two files per image: the daily limit of images also bounds what
-- is uploaded without ever being sent.
create index objects_dono_recentes on storage.objects (bucket_id, owner, created_at);

create function ondrel_site.anexos_subidos_hoje()
returns bigint language sql stable security definer set search_path = '' as $$
  select count(*) from storage.objects o
  where o.bucket_id = 'anexos' and o.owner = auth.uid() and o.created_at > now() - interval '1 day'
$$;

drop policy anexos_inserir on storage.objects;
create policy anexos_inserir on storage.objects for insert to authenticated
  with check (bucket_id = 'anexos'
              and ondrel_site.le_canal(ondrel_site.uuid_ou_nulo((storage.foldername(name))[1]))
              and ondrel_site.anexos_subidos_hoje() < 2 * ondrel_site.config_int('limite_anexos_dia', 50));
