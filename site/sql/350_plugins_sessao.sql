-- Where a plug-in's activities run: the site hands a plug-in token only to pages on this
-- address. A value beginning with "/" is a path on the site's own activity host (the site under
-- its other loopback name, so that activities are another origin than the site's pages).
create table ondrel_site.plugin_atividades (
  plugin_id text primary key references public.plugins (id) on delete cascade,
  url text not null check (char_length(url) <= 600 and url !~ '\s'
    and (url ~ '^/' or url ~ '^(https://[^/?#]+|http://(localhost|127\.0\.0\.1)(:[0-9]+)?)/'))
);

-- Whether the caller may open the plug-in: the same rule as plugins_liberados.
create function ondrel_site.plugin_liberado(p_plugin text)
returns boolean language sql stable security definer set search_path = '' as $$
  select exists (select 1 from jsonb_array_elements(public.plugins_liberados()) e where e->>'id' = p_plugin)
$$;

-- The session of a plug-in for the caller: null without access.
create function ondrel_site.plugin_sessao(p_plugin text)
returns jsonb language sql stable security definer set search_path = '' as $$
  select case when ondrel_site.plugin_liberado(p_plugin) then
    jsonb_build_object('id', p.id, 'url', coalesce(a.url, '/plugins/' || p.id || '/'),
                       'apelido', (select pr.apelido from people.profiles pr where pr.id = auth.uid()))
  end
  from public.plugins p left join ondrel_site.plugin_atividades a on a.plugin_id = p.id
  where p.id = p_plugin
$$;
grant execute on function ondrel_site.plugin_sessao(text) to authenticated;
